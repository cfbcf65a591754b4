--TEST--
A domain's administrator limits from PHP: read, change two values and a reserved recipient, save; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');

$al = admin_limits_get($d, $s);
var_dump(get_resource_type($al));
var_dump(admin_limits_max_accounts_get($al), admin_limits_max_subdomains_get($al),
         admin_limits_purge_folders_get($al));
var_dump(services_webmail_is_enable(admin_limits_available_services_get($al)));

// Two values (a 64-bit one passed as a float, truncated), and a reserved
// recipient added on the server at once.
var_dump(admin_limits_max_accounts_set($al, 250.9), admin_limits_max_subdomains_set($al, 3));
var_dump(admin_limits_max_accounts_set($al, NAN), admin_limits_max_accounts_get($al));
var_dump(admin_limits_reserved_rcpt_add($al, $s, 'postmaster'));
var_dump(admin_limits_reserved_rcpt_add($al, $s, "o'brien"));
$it = admin_limits_reservedrcpt_iterator_begin($al);
$rcpt = admin_limits_reservedrcpt_iterator_value($it);
admin_limits_reservedrcpt_iterator_destroy($it);
var_dump(admin_limits_reservedrcpt_get_name($rcpt));
var_dump(admin_limits_save($al, $s));
var_dump(admin_limits_destroy($al));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "CONFIG adminLimits\r\nSHOW\r\nLIST subdomainMessageStorageLocations\r\nLIST reservedRcpts\r\n"
    . "ADD reservedRcpt 'postmaster'\r\n"
    . "SET maxAccounts 250\r\nSET maxSubdomains 3\r\nCOMMIT\r\n");
domain_destroy($d);
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(15) "_p_admin_limits"
float(0)
int(0)
string(5) "Trash"
int(1)
int(0)
int(0)
int(-1)
float(250)
int(0)
int(-1)
string(10) "postmaster"
int(0)
int(0)
bool(true)
