--TEST--
Sessions from PHP: open, commands, last error, close, failed logins, TLS
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
var_dump(get_resource_type($s));
var_dump(session_version_get($s), session_username_get($s), session_lasterr($s));
var_dump(session_timeout_get($s), session_timeout_set($s, 250), session_timeout_get($s));

// A refused command: -1 and the server's text; a later success keeps it.
var_dump(session_disable_domain($s, 'nope.example'));
$err = session_lasterr($s);
var_dump(is_string($err) && $err !== '');
var_dump(session_disable_domain($s, 'example.com'), session_lasterr($s) === $err);
var_dump(session_save_config($s));

// What went over the wire, byte for byte.
var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "DISABLE DOMAIN NAME 'nope.example'\r\nDISABLE DOMAIN NAME 'example.com'\r\nSAVE CONFIG\r\n");

// A closed session stays a session: it answers, sends nothing, closes twice.
$sent = strlen(fake_received($fake));
var_dump(session_close($s));
var_dump(session_lasterr($s), session_timeout_get($s), session_disable_domain($s, 'example.com'));
var_dump(session_version_get($s));
var_dump(session_close($s));
var_dump(strlen(fake_received($fake)) === $sent);

// Failed logins and connections give NULL.
var_dump(session_open(0, '127.0.0.1', $fake['port'], FAKE_USER, 'wrong'));
var_dump(session_open_timeout(0, '127.0.0.1', $fake['port'], "admin\r\nSAVE CONFIG", FAKE_PASSWORD, 300));
fake_stop($fake);

// TLS against a certificate the process trusts, and one it does not.
$pki = sys_get_temp_dir() . '/tvx-pki-' . getmypid();
@mkdir($pki);
$tls = fake_start(['--tls', 'trusted', '--pki-dir', $pki]);
putenv("SSL_CERT_FILE=$pki/ca.pem");
$t = fake_open($tls, 1);
var_dump(get_resource_type($t), session_version_get($t));
session_close($t);
fake_stop($tls);
$bad = fake_start(['--tls', 'untrusted', '--pki-dir', $pki]);
var_dump(fake_open($bad, 1));
fake_stop($bad);
array_map('unlink', glob("$pki/*"));
rmdir($pki);
?>
--EXPECT--
string(10) "_p_session"
string(16) "7.4.1 build 1234"
string(5) "admin"
NULL
int(10000)
int(0)
int(250)
int(-1)
bool(true)
int(0)
bool(true)
int(0)
bool(true)
NULL
string(73) "CLI session has been disconnected. Check server side log (broken limits?)"
int(0)
int(-1)
string(16) "7.4.1 build 1234"
NULL
bool(true)
NULL
NULL
string(10) "_p_session"
string(16) "7.4.1 build 1234"
NULL
