--TEST--
Filters from PHP: the server's integrated filter, its parameters walked node by node (a node left behind refused), a script filter added and saved, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);

$server = session_config_server($s);
$f = server_filters_get($server, $s);
$av = filters_integrated_filter_get_by_name($f, 'AV SCAN');
var_dump(get_resource_type($f), get_resource_type($av), integrated_filter_name_get($av), filters_are_inherited($f));

// The loop of the parameters: next frees the node it leaves, the last one
// goes with destroy.
$p = load_integrated_filter_params($av, $s);
while ($p) {
    echo integrated_filter_params_name($p), ' = ', integrated_filter_params_value($p), "\n";
    $next = integrated_filter_params_next($p);
    if (!$next) {
        integrated_filter_params_destroy($p);
    }
    $p = $next;
}
var_dump(filters_integrated_filter_update_param($av, $s, 'mode', 'slow'));

// A script filter added (its type sent by the save), then the filters saved.
$added = filters_add_script_filter($f, $s, 'junk', 'perl', 'junk.sieve');
var_dump(get_resource_type($added), filters_save($f, $s), script_filter_name_get($added));
$status = filters_database_update_status_integrated_filter($av, $s);
var_dump(update_status_update_s_get($status), filters_database_status_destroy($status));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CONFIG SERVER\r\nSHOW\r\nCONFIG FILTERS\r\nSHOW\r\nLIST FILTERS\r\n"
    . "UPDATE INTEGRATEDFILTER NAME \"av scan\"\r\nSHOW\r\nLIST ConfigParams\r\n"
    . "UPDATE ConfigParam name mode value \"slow\"\r\nDONE\r\n"
    . "ADD ScriptFilter NAME junk FILE junk.sieve\r\nSHOW\r\n"
    . "SET type \"perl\"\r\nDONE\r\nCOMMIT\r\nCOMMIT\r\n"
    . "CONFIG SERVER\r\nCONFIG FILTERS\r\nUPDATE INTEGRATEDFILTER NAME \"av scan\"\r\nshow databaseupdatestatus\r\n");

filters_destroy($f);
server_destroy($server);
session_close($s);
fake_stop($fake);

// A node that next() freed is refused (the request ends), whatever took
// its address since.
$out = run_php('require ' . var_export(__DIR__ . '/fake.inc', true) . ';'
    . ' $fake = fake_start(); $s = fake_open($fake);'
    . ' $f = server_filters_get(session_config_server($s), $s);'
    . ' $av = filters_integrated_filter_get_by_name($f, "av scan");'
    . ' $first = load_integrated_filter_params($av, $s); $second = integrated_filter_params_next($first);'
    . ' for ($i = 0; $i < 10; $i++) load_integrated_filter_params($av, $s);'
    . ' echo integrated_filter_params_name($second), "\n";'
    . ' echo integrated_filter_params_name($first), "\n"; echo "still running\n";');
var_dump(str_starts_with($out, "mode\n")
    && preg_match('/Fatal error: +Type error in argument 1 of integrated_filter_params_name\. Expected SWIGTYPE_p_if_config_params/', $out) === 1
    && !str_contains($out, 'still running'));
?>
--EXPECT--
string(10) "_p_filters"
string(20) "_p_integrated_filter"
string(7) "av scan"
int(-1)
maxSize = 1024
mode = fast
int(0)
string(16) "_p_script_filter"
int(0)
string(4) "junk"
string(4) "idle"
int(0)
bool(true)
bool(true)
