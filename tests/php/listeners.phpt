--TEST--
Listeners from PHP: POP3's listeners, a new one with an allow rule and a deny rule, saved, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);

function addresses($set): array
{
    $out = [];
    $it = listener_iterator_begin($set);
    for (; listener_iterator_has_value($it); listener_iterator_next($it)) {
        $out[] = listener_address_get(listener_iterator_value($it));
    }
    listener_iterator_destroy($it);
    return $out;
}

// The listeners of the POP3 service, each loaded in its own context.
$server = session_config_server($s);
$pop3 = server_config_pop3($server, $s);
$set = pop3_listeners_get($pop3, $s);
var_dump(get_resource_type($set));
echo implode(' ', addresses($set)), "\n";
var_dump(listener_sslenable_get(listeners_get_by_address($set, '0.0.0.0:995')));

// A new listener: created on the server at once, entered by the address the
// server shows for it.  An address that would change the command is refused
// unsent.
$l = listeners_add($set, $s, '127.0.0.1:1110');
var_dump(get_resource_type($l), listener_address_get($l), listener_idletimeout_get($l));
var_dump(listeners_add($set, $s, "127.0.0.1:1111\r\nBACK"), listeners_add($set, $s, '0.0.0.0:110'));
var_dump(session_lasterr($s));

// An allow rule created at once in the listener, a deny rule kept for the
// save; the save commits both and the listener.
$r = listener_get_rules($l, $s);
var_dump(get_resource_type($r));
$a = allow_rule_add($r, $s, '10.0.0.1', '10.0.0.9', 0);
var_dump(get_resource_type($a), allow_rule_priority_get($a), allow_rule_is_ip_set_form($a));
var_dump(allow_rule_maxconnections_set($a, 5), allow_rule_add($r, $s, '10.0.0.1', '10.0.0.9', 0));
var_dump(allow_rule_add($r, $s, '10.0.0.1 x', '10.0.0.9', 0));
var_dump(get_resource_type(deny_rule_add($r, '192.168.0.0', '16', 1)));
var_dump(rules_save($r, $s));
var_dump(rules_destroy($r));
var_dump(session_save_config($s));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CONFIG SERVER\r\nSHOW\r\nCONFIG POP3\r\nSHOW\r\n"
    . "LIST LISTENERS\r\n"
    . "UPDATE listener address 0.0.0.0:110\r\nSHOW\r\nBACK\r\n"
    . "UPDATE listener address 0.0.0.0:995\r\nSHOW\r\nBACK\r\n"
    . "ADD listener address 127.0.0.1:1110\r\nSHOW\r\nCOMMIT\r\n"
    . "ADD listener address 0.0.0.0:110\r\n"
    . "UPDATE LISTENER address 127.0.0.1:1110\r\nLIST ALLOWRULES\r\nLIST DENYRULES\r\n"
    . "ADD AllowRule ipSet 10.0.0.1-10.0.0.9\r\nSHOW\r\n"
    . "SET maxConnections 5\r\nDONE\r\n"
    . "ADD DenyRule ipSet 192.168.0.0/16 enable yes priority 500\r\nCOMMIT\r\n"
    . "BACK\r\nBACK\r\nSAVE CONFIG\r\n");

// A later load sees the listener and its rules.
listeners_destroy($set);
$set = pop3_listeners_get($pop3, $s);
echo implode(' ', addresses($set)), "\n";
$r = listener_get_rules(listeners_get_by_address($set, '127.0.0.1:1110'), $s);
$a = rules_allow_rule_get_by_ip_range($r, '10.0.0.1-10.0.0.9');
var_dump(allow_rule_maxconnections_get($a), allow_rule_start_ip_get($a), allow_rule_end_ip_get($a));
$d = rules_deny_rule_get_by_ip_range($r, '192.168.0.0/16');
var_dump(deny_rule_network_get($d), deny_rule_netmask_get($d), deny_rule_priority_get($d));
rules_destroy($r);
listeners_destroy($set);
pop3_destroy($pop3);
server_destroy($server);
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(12) "_p_listeners"
0.0.0.0:110 0.0.0.0:995
int(1)
string(11) "_p_listener"
string(14) "127.0.0.1:1110"
int(600)
NULL
NULL
string(37) "Listener '0.0.0.0:110' already exists"
string(8) "_p_rules"
string(13) "_p_allow_rule"
int(500)
int(1)
int(0)
NULL
NULL
string(12) "_p_deny_rule"
int(0)
int(0)
int(0)
bool(true)
0.0.0.0:110 0.0.0.0:995 127.0.0.1:1110
int(5)
string(8) "10.0.0.1"
string(8) "10.0.0.9"
string(11) "192.168.0.0"
string(2) "16"
int(500)
