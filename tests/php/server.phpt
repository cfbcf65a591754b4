--TEST--
The server from PHP: its record, the POP3 service through it, user maps, the configuration text, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);

// The server record and the POP3 service opened through it: two settings
// changed and saved.
$server = session_config_server($s);
var_dump(get_resource_type($server), server_server_name_get($server), server_enableiosync_get($server));
$pop3 = server_config_pop3($server, $s);
var_dump(get_resource_type($pop3), pop3_max_errors_get($pop3), pop3_secure_connection_auth_types_get($pop3));
var_dump(pop3_max_errors_set($pop3, 25), pop3_greetings_text_set($pop3, 'Hello there'));
var_dump(pop3_log_type_set($pop3, 'file')); // the value it has: not sent
var_dump(pop3_save($pop3, $s));
pop3_destroy($pop3);
var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CONFIG SERVER\r\nSHOW\r\nCONFIG POP3\r\nSHOW\r\n"
    . "SET maxErrors 25\r\nSET greetingsText \"Hello there\"\r\nCOMMIT\r\n");

// Read back through a new record; then the service stopped and the switch saved.
$pop3 = server_config_pop3($server, $s);
var_dump(pop3_max_errors_get($pop3), pop3_greetings_text_get($pop3));
pop3_destroy($pop3);
$services = server_services_get($server);
var_dump(get_resource_type($services), services_pop3_is_enable($services));
var_dump(server_stop_pop3_service($server, $s), services_pop3_is_enable($services));
var_dump(server_save($server, $s));

// A user map added and changed, saved with the server.
$map = usermap_add($server, $s, 'people');
var_dump(get_resource_type($map), usermap_type_set($map, 'file'), usermap_localfile_set($map, '/etc/people.map'));
var_dump(usermap_add($server, $s, 'two words'));
var_dump(server_save($server, $s));
$map = usermap_get_by_name($server, $s, 'PEOPLE');
var_dump(usermap_name_get($map), usermap_localfile_get($map));
$it = usermap_iterator_begin($server);
var_dump(get_resource_type($it), usermap_iterator_has_value($it), usermap_iterator_next($it));
usermap_iterator_destroy($it);

// The configuration text and saving it.
$config = server_config_file_get($server, $s);
var_dump(get_resource_type($config), strpos(config_file_string($config), "server/pop3.maxErrors = 25\r\n") !== false);
config_file_destroy($config);
var_dump(server_save_config($server, $s, ''), server_save_config($server, $s, "x\r\nBACK"));
var_dump(server_destroy($server));

$sent = fake_received($fake);
var_dump(substr($sent, strpos($sent, "STOP SERVICE")) === "STOP SERVICE\r\nBACK\r\n"
    . "SET services (smtpIncoming smtpOutgoing imap webmail cli log)\r\nCOMMIT\r\n"
    . "CONFIG SERVER\r\nADD Usermap name people\r\nSHOW\r\n"
    . "BACK\r\nADD Usermap name people\r\nSET Name \"people\"\r\nSET type \"file\"\r\n"
    . "SET userdbConnectorType \"\"\r\nSET userdbConnectorName \"\"\r\nSET localFile \"/etc/people.map\"\r\n"
    . "DONE\r\nCOMMIT\r\nCONFIG SERVER\r\nCOMMIT\r\n"
    . "CONFIG SERVER\r\nLIST Usermaps\r\nUPDATE Usermap NAME people\r\nSHOW\r\n"
    . "BACK\r\nSHOW config\r\nSAVE CONFIG\r\n");
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(9) "_p_server"
string(16) "mail.example.com"
int(0)
string(7) "_p_pop3"
int(10)
string(20) "PLAIN LOGIN CRAM-MD5"
int(0)
int(0)
int(0)
int(0)
bool(true)
int(25)
string(11) "Hello there"
string(11) "_p_services"
int(1)
int(0)
int(0)
int(0)
string(10) "_p_usermap"
int(0)
int(0)
NULL
int(0)
string(6) "people"
string(15) "/etc/people.map"
string(19) "_p_usermap_iterator"
int(1)
int(-1)
string(14) "_p_config_file"
bool(true)
int(0)
int(-1)
int(0)
bool(true)
