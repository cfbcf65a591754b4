<?php
// The cost of a call to tavrix from PHP against PHP built-ins of the same
// arity, in the same run, for every shape of wrapper: no argument, an
// integer getter, a string getter, a setter taking a string (the value it
// holds already, and a value that changes on every call) and an iterator
// step (has_value + value + next).  Each shape is timed in rounds, the
// tavrix loop, the built-in loop and the empty loop one after the other,
// their order changing from round to round.  Two ratios are printed, each
// the median of the rounds' ratios: tavrix time / built-in time, and the
// same with the empty loop's time taken out of both sides (what the calls
// themselves cost).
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
// Values a setter alternates between, so that every call changes the value.
$texts = ['de', 'en'];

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
    ['changing set', 'domain_default_language_set($d, $t[i&1])',
     function ($n) use ($d, $texts) { for ($i = 0; $i < $n; ++$i) domain_default_language_set($d, $texts[$i & 1]); },
     'strcmp($t, $t[i&1])',
     function ($n) use ($text, $texts) { for ($i = 0; $i < $n; ++$i) strcmp($text, $texts[$i & 1]); }],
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
$empty = function ($n) { for ($i = 0; $i < $n; ++$i); };
printf("%-14s %-40s %8s   %-22s %8s   %5s   %s\n", 'shape', 'tavrix', 'ns/call', 'built-in', 'ns/call', 'ratio',
       'without the empty loop');
$loops = [];
foreach ($shapes as [$shape, $name, $f, $bname, $bf]) {
    $f(1000); // warm up
    $bf(1000);
    $empty(1000);
    $ratios = $net = $ts = $bs = [];
    $start = hrtime(true);
    for ($round = 0; $round < 5 || (hrtime(true) - $start) / 1e9 < $seconds; ++$round) {
        $loop = ['t' => $f, 'b' => $bf, 'e' => $empty];
        $time = [];
        foreach ($round % 2 ? ['e', 'b', 't'] : ['t', 'b', 'e'] as $k) {
            $time[$k] = per_call($loop[$k], $batch);
        }
        ['t' => $t, 'b' => $b, 'e' => $e] = $time;
        $ts[] = $t;
        $bs[] = $b;
        $loops[] = $e;
        $ratios[] = $t / $b;
        $net[] = ($t - $e) / ($b - $e);
    }
    printf("%-14s %-40s %8.1f   %-22s %8.1f   %5.2f   %.2f\n", $shape, $name, median($ts) * 1e9, $bname,
           median($bs) * 1e9, median($ratios), median($net));
}
printf("%-14s %-40s %8.1f   (in every figure of the first ratio)\n", 'empty loop', '', median($loops) * 1e9);
domain_list_destroy($list);
domain_destroy($d);
session_close($s);
fclose($pipes[0]);
proc_close($proc);
