--TEST--
The module: its name, its function table against the headers, the registry constant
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
