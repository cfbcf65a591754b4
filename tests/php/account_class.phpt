--TEST--
Account classes from PHP: add a class, set its storage id, save, remove it, and a class's restrictions; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');

function class_names($set): array
{
    $out = [];
    $it = account_class_iterator_begin($set);
    for (; account_class_iterator_has_value($it); account_class_iterator_next($it)) {
        $out[] = account_class_name_get(account_class_iterator_value($it));
    }
    account_class_iterator_destroy($it);
    return $out;
}

$set = account_classes_get($d, $s, '');
var_dump(get_resource_type($set));
echo implode(' ', class_names($set)), "\n";
var_dump(account_class_storage_id_get(account_classes_account_class_get_by_name($set, 'GOLD')));

// A new class, lent by the list; its storage id is read, never set, from
// a script.
$c = account_classes_add($set, $s, 'bronze');
var_dump(get_resource_type($c), account_class_destroy($c));
var_dump(function_exists('account_class_storage_id_set'), account_class_save($c, $s));

// Its restrictions: an exception added and saved.
$r = account_class_send_recv_restrictions($c, $s);
var_dump(send_recv_restrictions_send_policy_exception_add($r, 'partner.example'));
var_dump(send_recv_restrictions_send_policy_exception_add($r, 'two words'));
var_dump(send_recv_restrictions_save($r, $s));
// Nothing of them inherits setting by setting: no inherit functions in PHP,
// and an exception is removed by its name.
var_dump(function_exists('send_recv_restrictions_send_policy_is_inherited'),
    function_exists('send_recv_restrictions_recv_policy_inherit'),
    function_exists('send_recv_restrictions_send_policy_exception_remove'),
    function_exists('send_recv_restrictions_send_policy_exception_remove_by_name'));
send_recv_restrictions_destroy($r);

// Removed: the class leaves the list and is the script's to free.
var_dump(account_classes_remove($set, $s, $c), account_class_name_get($c), account_class_destroy($c));
echo implode(' ', class_names($set)), "\n";
account_classes_destroy($set);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "LIST ACCOUNTCLASSES\r\nUPDATE accountclass name gold\r\nSHOW\r\n"
    . "BACK\r\nUPDATE accountclass name silver\r\nSHOW\r\n"
    . "BACK\r\nADD accountclass name bronze\r\nCOMMIT\r\nUPDATE accountclass name bronze\r\nSHOW\r\n"
    . "COMMIT\r\n"
    . "UPDATE accountclass name bronze\r\nCONFIG SendRecvRestrictions\r\n"
    . "SHOW\r\nLIST sendPolicyExceptions\r\nLIST recvPolicyExceptions\r\n"
    . "ADD sendPolicyException partner.example\r\nDONE\r\n"
    . "BACK\r\nREMOVE accountclass name bronze\r\n");
domain_destroy($d);
fake_stop($fake);
?>
--EXPECT--
string(18) "_p_account_classes"
gold silver
float(9007199254740992)
string(16) "_p_account_class"
int(-1)
bool(false)
int(0)
int(0)
int(-1)
int(0)
bool(false)
bool(false)
bool(false)
bool(true)
int(0)
string(6) "bronze"
int(0)
gold silver
bool(true)
