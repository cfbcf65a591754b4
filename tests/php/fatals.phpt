--TEST--
Record arguments that carry no live record of the expected type end the request
--FILE--
<?php
// Each case runs in its own php process, since the fatal error ends it.
require __DIR__ . '/fake.inc';

$open = 'require ' . var_export(__DIR__ . '/fake.inc', true) . '; $f = fake_start(); $s = fake_open($f);';
$cases = [
    'integer' => 'session_close(5);',
    'string' => 'session_lasterr("abc");',
    'array' => 'session_timeout_get([]);',
    'float' => 'session_timeout_get(1.5);',
    'false' => 'session_timeout_get(false);',
    'object without _cPtr' => 'session_timeout_get(new stdClass);',
    'object whose _cPtr is no resource' => '$o = new stdClass; $o->_cPtr = 7; session_timeout_get($o);',
    'resource of another extension' => 'session_timeout_set(fopen("php://memory", "r"), 5);',
    'closed resource' => '$r = fopen("php://memory", "r"); fclose($r); session_close($r);',
    'record of another type, argument 3' => $open . ' qor_secure_tcp_open("127.0.0.1", $f["port"], $s);',
    'bad record after good arguments' => $open . ' session_timeout_set($s, 5); qor_secure_tcp_open("127.0.0.1", 1, "x");',
];
// Cases of functions that not every build has print only a failure.
$later = [];
$before = [];
// A record freed by its destroy function: the resource that still carries
// its address is refused (the server record, once the library has it).
if (function_exists('session_config_server') && function_exists('server_destroy')) {
    $cases['freed record: server'] = $open . ' $r = session_config_server($s); if (!$r) { echo "still running\n"; exit(255); }'
        . ' var_dump(server_destroy($r)); server_destroy($r);';
    $before['freed record: server'] = 'int(0)'; // the first destroy went through
    $later['freed record: server'] = 'Type error in argument 1 of server_destroy. Expected SWIGTYPE_p_server';
}
foreach (['listener', 'udplistener', 'ssl_control', 'hostname_resolver', 'account_class', 'access_control'] as $r) {
    if (function_exists("{$r}_destroy")) {
        $cases["$r: untyped destroy of a session"] = $open . " {$r}_destroy(\$s);";
    }
}
$expected = [
    'integer' => 'Type error in argument 1 of session_close. Expected SWIGTYPE_p_session',
    'string' => 'Type error in argument 1 of session_lastErr. Expected SWIGTYPE_p_session',
    'array' => 'Type error in argument 1 of session_timeout_get. Expected SWIGTYPE_p_session',
    'float' => 'Type error in argument 1 of session_timeout_get. Expected SWIGTYPE_p_session',
    'false' => 'Type error in argument 1 of session_timeout_get. Expected SWIGTYPE_p_session',
    'object without _cPtr' => 'Type error in argument 1 of session_timeout_get. Expected SWIGTYPE_p_session',
    'object whose _cPtr is no resource' => 'Type error in argument 1 of session_timeout_get. Expected SWIGTYPE_p_session',
    'resource of another extension' => 'Type error in argument 1 of session_timeout_set. Expected SWIGTYPE_p_session',
    'closed resource' => 'Type error in argument 1 of session_close. Expected SWIGTYPE_p_session',
    'record of another type, argument 3' => 'Type error in argument 3 of qor_secure_tcp_open. Expected SWIGTYPE_p_tcp_connection',
    'bad record after good arguments' => 'Type error in argument 3 of qor_secure_tcp_open. Expected SWIGTYPE_p_tcp_connection',
];

foreach ($cases as $name => $code) {
    $out = run_php($code . ' echo "still running\n";');
    $want = $expected[$name] ?? $later[$name] ?? preg_replace('/^(\w+): .*/', 'Type error in argument 1 of $1_destroy. Expected SWIGTYPE_p_p_void', $name);
    $ok = preg_match('/^PHP Fatal error:  ' . preg_quote($want, '/') . ' in Command line code on line 1$/m', $out)
        || preg_match('/^Fatal error: ' . preg_quote($want, '/') . ' in Command line code on line 1$/m', $out);
    $ok = $ok && !str_contains($out, 'still running') && str_ends_with($out, '[exit 255]');
    $ok = $ok && (!isset($before[$name]) || str_starts_with($out, $before[$name] . "\n"));
    if (!$ok) {
        echo $name, ": unexpected:\n$out\n";
    } elseif (isset($expected[$name])) {
        echo $name, ": fatal as expected\n";
    }
}
echo "done\n";
?>
--EXPECT--
integer: fatal as expected
string: fatal as expected
array: fatal as expected
float: fatal as expected
false: fatal as expected
object without _cPtr: fatal as expected
object whose _cPtr is no resource: fatal as expected
resource of another extension: fatal as expected
closed resource: fatal as expected
record of another type, argument 3: fatal as expected
bad record after good arguments: fatal as expected
done
