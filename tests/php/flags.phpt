--TEST--
The flag functions swig_tavrix_alter_newobject and swig_tavrix_get_newobject
--FILE--
<?php
require __DIR__ . '/fake.inc';
$fake = fake_start();
$s = fake_open($fake);
$warnings = [];
set_error_handler(function ($no, $text) use (&$warnings) { $warnings[] = $text; return true; });

$stream = fopen('php://memory', 'r+');
$cases = [
    'new resource' => fn() => swig_tavrix_get_newobject($s),
    'alter to true' => fn() => [swig_tavrix_alter_newobject($s, true), swig_tavrix_get_newobject($s)],
    'alter to 0' => fn() => [swig_tavrix_alter_newobject($s, 0), swig_tavrix_get_newobject($s)],
    'alter to "yes"' => fn() => [swig_tavrix_alter_newobject($s, 'yes'), swig_tavrix_get_newobject($s)],
    'alter to ""' => fn() => [swig_tavrix_alter_newobject($s, ''), swig_tavrix_get_newobject($s)],
    'get, no argument' => fn() => swig_tavrix_get_newobject(),
    'get, 2 arguments' => fn() => swig_tavrix_get_newobject($s, 1),
    'alter, 1 argument' => fn() => swig_tavrix_alter_newobject($s),
    'get of an integer' => fn() => swig_tavrix_get_newobject(5),
    'get of NULL' => fn() => swig_tavrix_get_newobject(null),
    'alter of a stream' => fn() => [swig_tavrix_alter_newobject($stream, 1), fwrite($stream, 'still a stream')],
    'get of a closed stream' => function () { $r = fopen('php://memory', 'r'); fclose($r); return swig_tavrix_get_newobject($r); },
];
foreach ($cases as $name => $call) {
    $warnings = [];
    echo "$name: ", str_replace("\n", ' ', var_export($call(), true));
    foreach ($warnings as $w) echo " [$w]";
    echo "\n";
}
// The flag changes nothing else: the record still works.
var_dump(swig_tavrix_alter_newobject($s, 1), session_version_get($s));
session_close($s);
fake_stop($fake);
?>
--EXPECT--
new resource: 0
alter to true: array (   0 => NULL,   1 => 1, )
alter to 0: array (   0 => NULL,   1 => 0, )
alter to "yes": array (   0 => NULL,   1 => 1, )
alter to "": array (   0 => NULL,   1 => 0, )
get, no argument: NULL [Wrong parameter count for swig_tavrix_get_newobject()]
get, 2 arguments: NULL [Wrong parameter count for swig_tavrix_get_newobject()]
alter, 1 argument: NULL [Wrong parameter count for swig_tavrix_alter_newobject()]
get of an integer: NULL [swig_tavrix_get_newobject(): argument 1 is not a tavrix resource]
get of NULL: NULL [swig_tavrix_get_newobject(): argument 1 is not a tavrix resource]
alter of a stream: array (   0 => NULL,   1 => 14, ) [swig_tavrix_alter_newobject(): argument 1 is not a tavrix resource]
get of a closed stream: NULL [swig_tavrix_get_newobject(): argument 1 is not a tavrix resource]
NULL
string(16) "7.4.1 build 1234"
