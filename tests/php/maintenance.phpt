--TEST--
Domain maintenance, mailbox migration and activation requests from PHP: exact bytes, a refused password sends nothing
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);

$m = session_imap_migration_get($s);
var_dump(get_resource_type($m));
var_dump(migration_account_set($m, 'jdoe@example.com'), migration_host_set($m, '192.0.2.7'),
         migration_port_set($m, 993), migration_user_set($m, 'jd'));
var_dump(migration_password_set($m, "pw\r\nDELETE"), migration_migrate($m, $s));
var_dump(migration_password_set($m, 'pw'), migration_override_quota_set($m, 1),
         migration_set_ignored_folder($m, 'Junk'), migration_migrate($m, $s));
var_dump(migration_destroy($m));

$d = session_update_domain($s, 'example.com');
var_dump(compact_all_storages($d, $s, 1), domain_purge_public_folders($d, $s, 'Trash', null));
$r = domain_repair_account('*', $d, $s);
var_dump(get_resource_type($r), repaired_account_name_get($r), repaired_account_destroy($r));
$dm = domain_migration_get($s, $d);
var_dump(domain_migrate($dm, $d, $s));
migration_destroy($dm);

$list = domain_activation_requests_get($s);
$it = domain_activation_request_iterator_begin($list);
var_dump(domain_activation_requests_iterator_has_value($it));
domain_activation_requests_iterator_destroy($it);
var_dump(clear_domain_activation_requests(null, $s), domain_activation_requests_destroy($list));
domain_destroy($d);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "ENTER MIGRATION\r\n"
    . "MIGRATE account jdoe@example.com remoteHost 192.0.2.7 remotePort 993 remoteUser jd remotePass pw"
    . " ignoreFolders (\"Junk\") overrideQuota yes deleteOriginal no structureOnly no verbose yes\r\n"
    . "BACK\r\nUPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "COMPACT ALL forced\r\nPURGE public folders Trash\r\nREPAIR ACCOUNTS *\r\n"
    . "BACK\r\nLIST domainActivationRequests\r\nCLEAR domainActivationRequests\r\n");
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(12) "_p_migration"
int(0)
int(0)
int(0)
int(0)
int(-1)
int(-1)
int(0)
int(0)
int(0)
int(0)
int(0)
int(0)
int(0)
string(19) "_p_repaired_account"
NULL
int(0)
int(-1)
int(0)
int(0)
int(0)
bool(true)
