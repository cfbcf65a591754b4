<?php
// The cost of a call to tavrix from PHP against PHP built-ins of the same
// arity, in the same run, for every shape of wrapper: no argument, an
// integer getter, a string getter, a setter taking a string and an iterator
// step (has_value + value + next).  Each shape is timed in rounds, the
// tavrix loop and the built-in loop one after the other, their order
// changing from round to round; the ratio printed (tavrix time / built-in
// time) is the median of the rounds' ratios.
//
//   php -n -d extension=BUILD/tavrix_Linux_php72_64bit_no_threads.so \
//       bench/php_calls.php BUILD/fakecli_server [seconds per shape]
//   (or: cmake --build BUILD --target bench_php)

if ($argc < 2 || !extension_loaded('tavrix')) {
    fwrite(STDERR, "usage: php -n -d extension=tavrix...so php_calls.php FAKECLI_SERVER [SECONDS]\n");
    exit(2);
}
$seconds = (float)($argv[2] ?? 2.0);

// The server lists enough domains for an iterator to walk a long way before
// it has to begin again.
$domains = [];
for ($i = 0; $i < 1000; ++$i) {
    $domains[] = sprintf('d%04d.example', $i);
}
$command = [$argv[1], '--model', '--until-stdin-eof'];
foreach ($domains as $name) {
    array_push($command, '--domain', $name);
}
$proc = proc_open($command, [0 => ['pipe', 'r'], 1 => ['pipe', 'w']], $pipes);
if (!preg_match('/^PORT (\d+)/', (string)fgets($pipes[1]), $m)) {
    fwrite(STDERR, "fakecli_server did not start\n");
    exit(1);
}
$s = session_open(0, '127.0.0.1', (int)$m[1], 'admin', 'secret');
$d = $s ? session_update_domain($s, $domains[0]) : null;
$list = $s ? session_domains_get($s, '') : null;
if (!$s || !$d || !$list) {
    fwrite(STDERR, "cannot read from the fake server\n");
    exit(1);
}
$text = 'de';

// Seconds per call of $f, which makes $n calls.
function per_call(callable $f, int $n): float
{
    $start = hrtime(true);
    $f($n);
    return (hrtime(true) - $start) / 1e9 / $n;
}

function median(array $v): float
{
    sort($v);
    $k = count($v);
    return $k % 2 ? $v[intdiv($k, 2)] : ($v[$k / 2 - 1] + $v[$k / 2]) / 2;
}

// The loops: the same body around a tavrix call and around a built-in.
$shapes = [
    ['void', 'tavrix_debug()', function ($n) { for ($i = 0; $i < $n; ++$i) tavrix_debug(); },
     'gc_enabled()', function ($n) { for ($i = 0; $i < $n; ++$i) gc_enabled(); }],
    ['int getter', 'session_timeout_get($s)',
     function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) session_timeout_get($s); },
     'get_resource_id($s)', function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) get_resource_id($s); }],
    ['string getter', 'session_version_get($s)',
     function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) session_version_get($s); },
     'get_resource_type($s)', function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) get_resource_type($s); }],
    ['string setter', 'domain_default_language_set($d, $t)',
     function ($n) use ($d, $text) { for ($i = 0; $i < $n; ++$i) domain_default_language_set($d, $text); },
     'strcmp($t, $t)', function ($n) use ($text) { for ($i = 0; $i < $n; ++$i) strcmp($text, $text); }],
    // A step: has_value, value and next; at the list's end the walk begins
    // again (once per 1000 steps).  The built-ins: two integer results and a
    // string, as the iterator gives.
    ['iterator step', 'domain_iterator_{has_value,value,next}',
     function ($n) use ($list) {
         $it = domain_iterator_begin($list);
         for ($i = 0; $i < $n; ++$i) {
             if (!domain_iterator_has_value($it)) {
                 domain_iterator_destroy($it);
                 $it = domain_iterator_begin($list);
             }
             domain_iterator_value($it);
             domain_iterator_next($it);
         }
         domain_iterator_destroy($it);
     },
     'get_resource_{id,type,id}',
     function ($n) use ($list) {
         for ($i = 0; $i < $n; ++$i) {
             if (!get_resource_id($list)) {
                 break;
             }
             get_resource_type($list);
             get_resource_id($list);
         }
     }],
];

$batch = 50000;
printf("%-14s %-38s %10s   %-26s %10s   %s\n", 'shape', 'tavrix', 'ns/call', 'built-in', 'ns/call', 'ratio');
foreach ($shapes as [$shape, $name, $f, $bname, $bf]) {
    $f(1000); // warm up
    $bf(1000);
    $ratios = $ts = $bs = [];
    $start = hrtime(true);
    for ($round = 0; $round < 5 || (hrtime(true) - $start) / 1e9 < $seconds; ++$round) {
        if ($round % 2) {
            $b = per_call($bf, $batch);
            $t = per_call($f, $batch);
        } else {
            $t = per_call($f, $batch);
            $b = per_call($bf, $batch);
        }
        $ts[] = $t;
        $bs[] = $b;
        $ratios[] = $t / $b;
    }
    printf("%-14s %-38s %10.1f   %-26s %10.1f   %.2f\n", $shape, $name, median($ts) * 1e9, $bname,
           median($bs) * 1e9, median($ratios));
}
$loop = [];
for ($round = 0; $round < 5; ++$round) {
    $loop[] = per_call(function ($n) { for ($i = 0; $i < $n; ++$i); }, $batch);
}
printf("%-14s %-38s %10.1f   (in every figure above)\n", 'empty loop', '', median($loop) * 1e9);
domain_list_destroy($list);
domain_destroy($d);
session_close($s);
fclose($pipes[0]);
proc_close($proc);
