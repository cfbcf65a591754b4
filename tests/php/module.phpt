--TEST--
The module: its name, its function table against the headers and its count, the registry constant
--FILE--
<?php
var_dump(extension_loaded('tavrix'));
var_dump(phpversion('tavrix'));

// The table holds one function per declaration of the headers (as the build
// listed them: php_name c_name arity) and the two flag functions, with the
// arity of the library function.
$listed = [];
foreach (file(getenv('TVX_PHP_FUNCTIONS'), FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES) as $line) {
    [$php_name, $c_name, $arity] = explode(' ', $line);
    $listed[$php_name] = (int)$arity;
}
$listed['swig_tavrix_alter_newobject'] = 2;
$listed['swig_tavrix_get_newobject'] = 1;
$functions = get_extension_funcs('tavrix');
sort($functions);
$names = array_keys($listed);
sort($names);
var_dump($functions === $names);
$wrong = [];
foreach ($listed as $name => $arity) {
    $f = new ReflectionFunction($name);
    if ($f->getNumberOfParameters() !== $arity || $f->getNumberOfRequiredParameters() !== 0) {
        $wrong[] = $name;
    }
}
var_dump($wrong);
var_dump(count($functions) > 50, in_array('session_lasterr', $functions), in_array('session_lastErr', $functions));

// The interface has 2202 PHP functions and filters_database_status_destroy,
// so that a script can free the status records it gets: 2203, no more.
$difference = count($functions) - 2203;
echo $difference === 0 ? "2203 functions\n"
    : sprintf("%d functions: %d %s than 2203\n", count($functions), abs($difference), $difference > 0 ? 'more' : 'fewer');
var_dump(in_array('filters_database_status_destroy', $functions));

// The registry constant: an integer, case-sensitive, the module's only one.
var_dump(is_int(swig_runtime_data_type_pointer) && swig_runtime_data_type_pointer !== 0);
var_dump(defined('SWIG_RUNTIME_DATA_TYPE_POINTER'));
$ext = new ReflectionExtension('tavrix');
var_dump($ext->getINIEntries(), $ext->getClassNames(), $ext->getConstants());

// Plain functions of the library.
var_dump(preg_match('/^\d+\.\d+\.\d+\.\d+$/', tavrix_version()), tavrix_debug());
?>
--EXPECT--
bool(true)
bool(false)
bool(true)
array(0) {
}
bool(true)
bool(true)
bool(false)
2203 functions
bool(true)
bool(true)
bool(false)
array(0) {
}
array(0) {
}
array(0) {
}
int(1)
int(0)
