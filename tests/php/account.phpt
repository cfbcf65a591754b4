--TEST--
Accounts from PHP: create one in a domain, fill its contact card, save, open it again; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');

// A new account waits in its ADD context: no contact card, no rename yet.
$a = domain_add_account($d, $s, 'jdoe', 's3cret');
var_dump(get_resource_type($a), account_name_get($a));
var_dump(account_contact_info_get($a, $s), account_name_set($a, 'john'));
var_dump(domain_add_account($d, $s, 'jdoe', 'two words'));
var_dump(account_alias_add($a, 'john.doe'), account_customer_reference_set($a, 'C-1'));
var_dump(account_save($a, $s));

// Its contact card, saved with the account's commit.
$c = account_contact_info_get($a, $s);
var_dump(get_resource_type($c));
var_dump(contact_info_last_name_set($c, 'Doe'), contact_info_first_name_set($c, 'John'));
var_dump(contact_info_contact_notes_set($c, "met at the fair\r\n.\r\ncall back"));
var_dump(contact_info_save($c, $s));
contact_info_destroy($c);
var_dump(account_destroy($a));

// Opened again: the server kept it all.
$a = domain_update_account($d, $s, 'jdoe');
var_dump(account_customer_reference_get($a));
$it = account_alias_iterator_begin($a);
$alias = account_alias_iterator_value($it);
var_dump(get_resource_type($alias), account_alias_name_get($alias));
account_alias_iterator_destroy($it);
$c = account_contact_info_get($a, $s);
var_dump(contact_info_first_name_get($c), contact_info_contact_notes_get($c) === "met at the fair\r\n.\r\ncall back");
contact_info_destroy($c);
$r = account_registry_information_get($a, $s);
var_dump(get_resource_type($r), registry_information_mbox_folder_count_get($r));
registry_information_destroy($r);
account_destroy($a);
domain_destroy($d);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "ADD ACCOUNT Name jdoe passwd s3cret\r\nSHOW\r\nLIST aliases\r\n"
    . "SET customerReference \"C-1\"\r\nADD alias john.doe\r\nCOMMIT\r\n"
    . "UPDATE ACCOUNT Name jdoe\r\nCONFIG CONTACTINFO\r\nSHOW\r\n"
    . "SET firstName \"John\"\r\nSET lastName \"Doe\"\r\n"
    . "ESET contactNotes\r\nmet at the fair\r\n..\r\ncall back\r\n.\r\nDONE\r\nCOMMIT\r\n"
    . "UPDATE ACCOUNT NAME jdoe\r\nSHOW\r\nLIST aliases\r\n"
    . "CONFIG CONTACTINFO\r\nSHOW\r\nBACK\r\nSHOW REGISTRYINFORMATION\r\n");
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(10) "_p_account"
string(4) "jdoe"
NULL
int(-1)
NULL
int(0)
int(0)
int(0)
string(15) "_p_contact_info"
int(0)
int(0)
int(0)
int(0)
int(0)
string(3) "C-1"
string(16) "_p_account_alias"
string(8) "john.doe"
string(4) "John"
bool(true)
string(23) "_p_registry_information"
string(1) "5"
bool(true)
