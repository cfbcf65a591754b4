--TEST--
Domain registration from PHP: create a domain with a message location, save, save again, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);

$r = session_create_domain($s, 'new.example', '/var/d/new', 'pw');
var_dump(get_resource_type($r), domain_registration_name_get($r));
var_dump(domain_registration_message_location_add($r, '/m/one'));
var_dump(domain_registration_message_location_add($r, "/m/'two"));
$h = domain_registration_message_locations_get($r);
var_dump(string_list_get_value(string_list_iterator_begin($h)));
var_dump(domain_registration_save($r, $s), domain_registration_save($r, $s));
domain_registration_destroy($r);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CREATE DOMAIN NAME 'new.example' DOMAINLOCATION '/var/d/new' POSTMASTERPASSWD 'pw'\r\nSHOW\r\n"
    . "SET name 'new.example'\r\nSET postmasterpasswd 'pw'\r\nSET domainLocation '/var/d/new'\r\n"
    . "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\n"
    . "ADD MessagesLocation '/m/one'\r\nSET groupwareSupport no\r\nCOMMIT\r\n"
    . "EDIT DOMAIN NAME 'new.example'\r\n"
    . "SET name 'new.example'\r\nSET postmasterpasswd 'pw'\r\nSET domainLocation '/var/d/new'\r\n"
    . "SET domainObjectsLocation '/var/quorel/objects/new.example'\r\n"
    . "SET groupwareSupport no\r\nCOMMIT\r\n");
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(22) "_p_domain_registration"
string(11) "new.example"
int(0)
int(-1)
string(6) "/m/one"
int(0)
int(0)
bool(true)
