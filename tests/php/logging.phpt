--TEST--
Logging and reporting from PHP: a log rule and a trap destination added, a UDP listener changed, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);

function rule_priorities($log): array
{
    $out = [];
    $it = log_rule_iterator_begin($log);
    for (; log_rule_iterator_has_value($it); log_rule_iterator_next($it)) {
        $out[] = log_rule_priority_get(log_rule_iterator_value($it));
    }
    log_rule_iterator_destroy($it);
    return $out;
}

// A rule enters its ADD context at once; the log's save creates it.  A
// priority in use is refused by the server and nothing is queued.
$server = session_config_server($s);
$log = server_config_log($server, $s);
var_dump(get_resource_type($log), log_log_type_get($log), log_path_get($log));
echo implode(' ', rule_priorities($log)), "\n";
$rule = log_rule_add($log, $s, 30);
var_dump(get_resource_type($rule), log_rule_file_name_set($rule, 'audit.log'));
var_dump(log_rule_add($log, $s, 10), session_lasterr($s));
var_dump(log_rule_remove_by_priority($log, 20), log_save($log, $s));
echo implode(' ', rule_priorities($log)), "\n";

// A UDP listener of the service: changed and saved, then re-entered under
// its new address; a collection's member is not the script's to free.
$set = log_udplisteners_get($log, $s);
$u = udplisteners_get_by_address($set, '0.0.0.0:514');
var_dump(get_resource_type($set), udplistener_address_set($u, '0.0.0.0:1514'), udplistener_save($u, $s));
var_dump(udplistener_destroy($u), udplistener_address_get(udplisteners_get_by_address($set, '0.0.0.0:1514')));

// A trap destination is added at once; the call gives 0, not the record.
$report = server_config_report($server, $s);
var_dump(trap_destination_add($report, $s, '198.51.100.7'));
var_dump(trap_destination_address_get(trap_destination_get_by_address($report, '198.51.100.7')));
var_dump(report_snmp_community_set($report, 'n3w'), report_sync_time_set($report, 5), report_save($report, $s));
var_dump(report_listener_iterator_begin($report));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CONFIG SERVER\r\nSHOW\r\nCONFIG LOG\r\nSHOW\r\nLIST RULES\r\n"
    . "UPDATE RULE priority 10\r\nSHOW\r\nBACK\r\nUPDATE RULE priority 20\r\nSHOW\r\nBACK\r\n"
    . "SHOW RULE priority 1000\r\n"
    . "ADD RULE priority 30\r\nSHOW\r\nBACK\r\nADD RULE priority 10\r\n"
    . "SET logType file\r\nSET logLevel 3\r\nSET logHost localhost\r\n"
    . "UPDATE RULE priority 10\r\nDONE\r\n"
    . "ADD RULE priority 30\r\nSET fileName \"audit.log\"\r\nDONE\r\n"
    . "REMOVE RULE priority 20\r\nCOMMIT\r\n"
    . "CONFIG LOG\r\nLIST LISTENERS\r\nUPDATE listener address 0.0.0.0:514\r\nSHOW\r\n"
    . "SET address \"0.0.0.0:1514\"\r\nCOMMIT\r\nBACK\r\n"
    . "CONFIG REPORT\r\nSHOW\r\nLIST SNMPTrapDestinations\r\nADD SNMPTrapDestination 198.51.100.7\r\n"
    . "SET SNMPCommunity \"n3w\"\r\nCOMMIT\r\n");

udplisteners_destroy($set);
log_destroy($log);
report_destroy($report);
server_destroy($server);
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(6) "_p_log"
string(4) "file"
string(15) "/var/log/quorel"
10 20 1000
string(11) "_p_log_rule"
int(0)
NULL
string(36) "Rule with priority 10 already exists"
int(0)
int(0)
10 1000 30
string(15) "_p_udplisteners"
int(0)
int(0)
int(-1)
string(12) "0.0.0.0:1514"
int(0)
string(12) "198.51.100.7"
int(0)
int(0)
int(0)
NULL
bool(true)
