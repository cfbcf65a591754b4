--TEST--
Arguments and results of the generated functions (counts, records, integers, floats, strings)
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);

class Holder { public $_cPtr; }
class Named { public function __toString(): string { return 'example.com'; } }

$warnings = [];
set_error_handler(function ($no, $text) use (&$warnings) { $warnings[] = $text; return true; });

// Sets the time-out, reads it back and restores it.
$timeout = function ($value) use ($s) {
    $r = session_timeout_set($s, $value);
    $got = session_timeout_get($s);
    session_timeout_set($s, 10000);
    return [$r, $got];
};

// Each case: what the call returns, the warnings it raised, the bytes it sent.
$cases = [
    // Argument counts: a warning, NULL, and the library is not called.
    'open, 4 of 5 arguments' => fn() => session_open(0, '127.0.0.1', $fake['port'], 'admin'),
    'open, 6 of 5 arguments' => fn() => session_open(0, '127.0.0.1', $fake['port'], 'admin', 'secret', 1),
    'lastErr, none of 1' => fn() => session_lasterr(),
    'disable, 1 of 2' => fn() => session_disable_domain($s),
    'version, 1 of 0' => fn() => tavrix_version(1),
    // NULL records reach the library, which answers for itself.
    'NULL session: lastErr' => fn() => session_lasterr(null),
    'NULL session: timeout' => fn() => session_timeout_get(null),
    'NULL session: set timeout' => fn() => session_timeout_set(null, 5),
    'NULL session: close' => fn() => session_close(null),
    // The record itself, or an object holding it in "_cPtr".
    'session' => fn() => session_timeout_get($s),
    'object, dynamic _cPtr' => function () use ($s) { $o = new stdClass; $o->_cPtr = $s; return session_timeout_get($o); },
    'object, declared _cPtr' => function () use ($s) { $o = new Holder; $o->_cPtr = $s; return session_timeout_get($o); },
    // Integers reach the library exactly or not at all: a value outside the
    // C int, a fraction, a string that is no number, an array are refused
    // with a warning and nothing is called.
    'int max' => fn() => $timeout(2147483647),
    '2^32 + 300' => fn() => $timeout(4294967296 + 300),
    '2^31' => fn() => $timeout(2147483648),
    '-2^31 - 1' => fn() => $timeout(-2147483649),
    '-2^31' => fn() => $timeout(-2147483648),
    'float 250.0' => fn() => $timeout(250.0),
    'float 250.75' => fn() => $timeout(250.75),
    'float 1e20' => fn() => $timeout(1e20),
    'numeric string' => function () use ($timeout) { $v = '400'; $r = $timeout($v); return [$r, $v]; },
    'string 2^32 + 1' => fn() => $timeout('4294967297'),
    'string not a number' => fn() => $timeout('400 ms'),
    'array as integer' => fn() => $timeout([400]),
    'true' => fn() => $timeout(true),
    'port 2^32 + 4200' => fn() => session_open(0, '127.0.0.1', 4294967296 + $fake['port'], 'admin', 'secret'),
    // A float parameter takes any number but an integer it would round (the
    // value or its text); the library answers -1 for the missing record.
    'float parameter, 2^53' => fn() => quotas_mbox_count_set(null, 9007199254740992),
    'float parameter, 2^53 + 1' => fn() => quotas_mbox_count_set(null, 9007199254740993),
    'float parameter, -2^53 - 1' => fn() => quotas_mbox_count_set(null, -9007199254740993),
    'float parameter, PHP_INT_MAX' => fn() => quotas_mbox_count_set(null, PHP_INT_MAX),
    'float parameter, PHP_INT_MIN' => fn() => quotas_mbox_count_set(null, PHP_INT_MIN),
    'float parameter, text 2^53 + 1' => fn() => quotas_mbox_count_set(null, '9007199254740993'),
    'float parameter, text beyond 64 bits' => fn() => quotas_mbox_count_set(null, '99999999999999999999'),
    'float parameter, text 1e20' => fn() => quotas_mbox_count_set(null, '1e20'),
    'float parameter, fraction' => fn() => quotas_mbox_count_set(null, 7.9),
    'float parameter, text not a number' => fn() => quotas_mbox_count_set(null, '12 MB'),
    // Strings: other values are converted on a copy; NULL stays NULL.
    'int as text' => function () use ($s) { $v = 12345; $r = session_disable_domain($s, $v); return [$r, $v]; },
    'object as text' => function () use ($s) { $v = new Named; $r = session_disable_domain($s, $v); return [$r, get_class($v)]; },
    'NULL text' => fn() => session_disable_domain($s, null),
    'array as text' => function () use ($s) { $v = ['x']; $r = session_disable_domain($s, $v); return [$r, $v]; },
    'text with NUL' => fn() => session_disable_domain($s, "example.com\0' EVIL"),
    'short text with NUL' => fn() => session_disable_domain($s, "a\0b"),
    'NUL alone' => fn() => session_disable_domain($s, "\0"),
    '16 bytes ending in NUL' => fn() => session_disable_domain($s, str_repeat('a', 15) . "\0"),
    '17 bytes ending in NUL' => fn() => session_disable_domain($s, str_repeat('a', 16) . "\0"),
    'object without __toString' => function () use ($s) {
        try {
            return session_disable_domain($s, new stdClass);
        } catch (Error $e) {
            return get_class($e) . ': ' . $e->getMessage();
        }
    },
    // Results: a text result is the script's own copy.
    'text result is a copy' => function () use ($s) { $v = session_version_get($s); $v[0] = 'X'; return [$v, session_version_get($s)]; },
];

foreach ($cases as $name => $call) {
    $warnings = [];
    $before = strlen(fake_received($fake));
    $result = $call();
    $sent = substr(fake_received($fake), $before);
    echo "$name: ", str_replace("\n", ' ', var_export($result, true));
    foreach ($warnings as $w) echo " [$w]";
    if ($sent !== '') echo ' sent ', json_encode($sent);
    echo "\n";
}
session_close($s);
fake_stop($fake);
?>
--EXPECTF--
open, 4 of 5 arguments: NULL [Wrong parameter count for session_open()]
open, 6 of 5 arguments: NULL [Wrong parameter count for session_open()]
lastErr, none of 1: NULL [Wrong parameter count for session_lasterr()]
disable, 1 of 2: NULL [Wrong parameter count for session_disable_domain()]
version, 1 of 0: NULL [Wrong parameter count for tavrix_version()]
NULL session: lastErr: 'CLI session has been disconnected. Check server side log (broken limits?)'
NULL session: timeout: 0
NULL session: set timeout: -1
NULL session: close: NULL
session: 10000
object, dynamic _cPtr: 10000
object, declared _cPtr: 10000
int max: array (   0 => 0,   1 => 2147483647, )
2^32 + 300: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, 4294967596 given]
2^31: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, 2147483648 given]
-2^31 - 1: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, -2147483649 given]
-2^31: array (   0 => -1,   1 => 10000, )
float 250.0: array (   0 => 0,   1 => 250, )
float 250.75: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, float given]
float 1e20: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, float given]
numeric string: array (   0 =>    array (     0 => 0,     1 => 400,   ),   1 => '400', )
string 2^32 + 1: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, string given]
string not a number: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, string given]
array as integer: array (   0 => NULL,   1 => 10000, ) [session_timeout_set() expects parameter 2 ($ms) to be an integer from -2147483648 to 2147483647, array given]
true: array (   0 => 0,   1 => 1, )
port 2^32 + 4200: NULL [session_open() expects parameter 3 ($port) to be an integer from -2147483648 to 2147483647, %d given]
float parameter, 2^53: -1
float parameter, 2^53 + 1: NULL [quotas_mbox_count_set() expects parameter 2 ($value) to be a number that a float holds exactly, 9007199254740993 given]
float parameter, -2^53 - 1: NULL [quotas_mbox_count_set() expects parameter 2 ($value) to be a number that a float holds exactly, -9007199254740993 given]
float parameter, PHP_INT_MAX: NULL [quotas_mbox_count_set() expects parameter 2 ($value) to be a number that a float holds exactly, 9223372036854775807 given]
float parameter, PHP_INT_MIN: -1
float parameter, text 2^53 + 1: NULL [quotas_mbox_count_set() expects parameter 2 ($value) to be a number that a float holds exactly, string given]
float parameter, text beyond 64 bits: NULL [quotas_mbox_count_set() expects parameter 2 ($value) to be a number that a float holds exactly, string given]
float parameter, text 1e20: -1
float parameter, fraction: -1
float parameter, text not a number: NULL [quotas_mbox_count_set() expects parameter 2 ($value) to be a number, string given]
int as text: array (   0 => -1,   1 => 12345, ) sent "DISABLE DOMAIN NAME '12345'\r\n"
object as text: array (   0 => 0,   1 => 'Named', ) sent "DISABLE DOMAIN NAME 'example.com'\r\n"
NULL text: -1
array as text: array (   0 => NULL,   1 =>    array (     0 => 'x',   ), ) [session_disable_domain() expects parameter 2 ($name) to be a string without NUL bytes, array given]
text with NUL: NULL [session_disable_domain() expects parameter 2 ($name) to be a string without NUL bytes, string given]
short text with NUL: NULL [session_disable_domain() expects parameter 2 ($name) to be a string without NUL bytes, string given]
NUL alone: NULL [session_disable_domain() expects parameter 2 ($name) to be a string without NUL bytes, string given]
16 bytes ending in NUL: NULL [session_disable_domain() expects parameter 2 ($name) to be a string without NUL bytes, string given]
17 bytes ending in NUL: NULL [session_disable_domain() expects parameter 2 ($name) to be a string without NUL bytes, string given]
object without __toString: NULL [session_disable_domain() expects parameter 2 ($name) to be a string without NUL bytes, stdClass given]
text result is a copy: array (   0 => 'X.4.1 build 1234',   1 => '7.4.1 build 1234', )
