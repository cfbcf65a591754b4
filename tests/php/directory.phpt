--TEST--
User database and resolver from PHP: an LDAP connector and a name server added and saved, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);

function connector_names($set): array
{
    $out = [];
    $it = ldap_connector_iterator_begin($set);
    for (; ldap_connector_iterator_has_value($it); ldap_connector_iterator_next($it)) {
        $out[] = ldap_connector_name_get(ldap_connector_iterator_value($it));
    }
    ldap_connector_iterator_destroy($it);
    return $out;
}

function priorities($dnr): array
{
    $out = [];
    $it = nameserver_iterator_begin($dnr);
    for (; nameserver_iterator_has_value($it); nameserver_iterator_next($it)) {
        $n = nameserver_iterator_value($it);
        $out[] = nameserver_priority_get($n) . '=' . nameserver_address_get($n);
    }
    nameserver_iterator_destroy($it);
    return $out;
}

// The connectors of the user database: a new one is created at once and
// read back; its bind password goes with the save, and one that cannot be
// sent is refused by its setter, so that the next save has nothing to send.
$server = session_config_server($s);
$userdb = server_config_userdb($server, $s);
$set = userdb_ldap_connectors_get($userdb, $s);
var_dump(get_resource_type($userdb), get_resource_type($set));
echo implode(' ', connector_names($set)), "\n";
$c = ldap_connectors_add($set, $s, 'hr', 'ldap://hr.example.com');
var_dump(get_resource_type($c), ldap_connector_timeout_get($c), ldap_connector_name_get(ldap_connectors_get_by_name($set, 'HR')));
var_dump(ldap_connector_bind_pass_set($c, 's3cret'), ldap_connector_save($c, $s));
var_dump(ldap_connector_bind_pass_set($c, "x\"\r\nSET y"), ldap_connector_save($c, $s));
var_dump(ldap_connectors_add($set, $s, 'two words', 'ldap://x'));

// A name server: its ADD context is entered at once, the resolver's save
// completes it; a priority in use is refused by the server.
$dnr = server_config_dnr($server, $s);
echo implode(' ', priorities($dnr)), "\n";
$n = nameserver_add($dnr, $s, 30);
var_dump(get_resource_type($n), nameserver_address_set($n, '203.0.113.5'), dnr_save($dnr, $s));
var_dump(nameserver_add($dnr, $s, 30), session_lasterr($s));
var_dump(session_save_config($s));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CONFIG SERVER\r\nSHOW\r\nCONFIG userdb\r\nSHOW\r\n"
    . "LIST ldapConnectors\r\nUPDATE ldapConnector name corp\r\nSHOW\r\n"
    . "BACK\r\nADD ldapConnector name hr ldapURI ldap://hr.example.com\r\nCOMMIT\r\nCOMMIT\r\n"
    . "CONFIG userdb\r\nUPDATE ldapConnector name hr\r\nSHOW\r\n"
    . "SET bindPass \"s3cret\"\r\nCOMMIT\r\nCOMMIT\r\n"
    . "CONFIG userdb\r\nUPDATE ldapConnector name hr\r\nCOMMIT\r\nCOMMIT\r\n"
    . "CONFIG DNR\r\nSHOW\r\nLIST NAMESERVERS\r\n"
    . "UPDATE nameserver priority 10\r\nSHOW\r\nBACK\r\nUPDATE nameserver priority 20\r\nSHOW\r\n"
    . "BACK\r\nADD nameserver priority 30\r\nSHOW\r\n"
    . "BACK\r\nUPDATE nameserver priority 10\r\nDONE\r\nUPDATE nameserver priority 20\r\nDONE\r\n"
    . "ADD nameserver priority 30\r\nSET address \"203.0.113.5\"\r\nDONE\r\nCOMMIT\r\n"
    . "CONFIG DNR\r\nADD nameserver priority 30\r\n"
    . "BACK\r\nBACK\r\nSAVE CONFIG\r\n");

// A later load sees both.
ldap_connectors_destroy($set);
$set = userdb_ldap_connectors_get($userdb, $s);
echo implode(' ', connector_names($set)), "\n";
var_dump(ldap_connector_bind_pass_get(ldap_connectors_get_by_name($set, 'hr')));
dnr_destroy($dnr);
$dnr = server_config_dnr($server, $s);
echo implode(' ', priorities($dnr)), "\n";
ldap_connectors_destroy($set);
dnr_destroy($dnr);
var_dump(userdb_destroy($userdb));
server_destroy($server);
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(9) "_p_userdb"
string(18) "_p_ldap_connectors"
corp
string(17) "_p_ldap_connector"
int(30)
string(2) "hr"
int(0)
int(0)
int(-1)
int(0)
NULL
10=192.0.2.53 20=198.51.100.53
string(13) "_p_nameserver"
int(0)
int(0)
NULL
string(42) "Nameserver with priority 30 already exists"
int(0)
bool(true)
corp hr
string(6) "s3cret"
10=192.0.2.53 20=198.51.100.53 30=203.0.113.5
int(0)
