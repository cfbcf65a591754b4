--TEST--
Limits from PHP: an account's limits read, two settings set (one to the value it inherits), one inherited, saved; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');

// Not while the account waits to be added.
$a = domain_add_account($d, $s, 'jdoe', 's3cret');
var_dump(account_limits_get($a, $s), account_save($a, $s));

$before = strlen(fake_received($fake));
$l = account_limits_get($a, $s);
var_dump(get_resource_type($l));
var_dump(limits_pop3_connection_count_get($l), limits_pop3_connection_count_is_inherited($l));
var_dump(limits_temporary_aliases_count_get($l), limits_over_quota_threshold_get($l));
var_dump(limits_pop3_connection_count_set($l, 7), limits_webmail_session_count_set($l, 3));
var_dump(limits_webmail_session_count_is_inherited($l));
var_dump(limits_html_filter_level_inherit($l, $s), limits_html_filter_level_is_inherited($l));
var_dump(limits_enable_personal_organizer_set($l, 0), limits_save($l, $s));
$set = limits_services_get($l);
var_dump(get_resource_type($set), services_pop3_is_enable($set), limits_services_is_inherited($l));
var_dump(function_exists('limits_welcome_message_filename_get'), function_exists('limits_load'));
limits_destroy($l);
echo addcslashes(substr(fake_received($fake), $before), "\r\n"), "\n";

account_destroy($a);
domain_destroy($d);
fake_stop($fake);
?>
--EXPECT--
NULL
int(0)
string(9) "_p_limits"
int(5)
int(1)
int(5)
int(0)
int(0)
int(0)
int(0)
int(0)
int(1)
int(0)
int(0)
string(11) "_p_services"
int(1)
int(1)
bool(false)
bool(false)
UPDATE ACCOUNT Name jdoe\r\nCONFIG LIMITS\r\nSHOW\r\nRESET htmlFilterLevel\r\nSHOW ATTR htmlFilterLevel\r\nDONE\r\nCOMMIT\r\nUPDATE ACCOUNT Name jdoe\r\nCONFIG LIMITS\r\nSET pop3ConnectionCount 7\r\nSET webmailSessionCount 3\r\nSET enablePersonalOrganizer no\r\nDONE\r\nCOMMIT\r\n
