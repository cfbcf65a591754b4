<?php
// Calls per second of tavrix functions from PHP, beside PHP built-ins of the
// same arity in the same run; prints the ratio (built-in / tavrix).
//
//   php -n -d extension=BUILD/tavrix_Linux_php72_64bit_no_threads.so \
//       bench/php_calls.php BUILD/fakecli_server [seconds per figure]
//   (or: cmake --build BUILD --target bench_php)

if ($argc < 2 || !extension_loaded('tavrix')) {
    fwrite(STDERR, "usage: php -n -d extension=tavrix...so php_calls.php FAKECLI_SERVER [SECONDS]\n");
    exit(2);
}
$seconds = (float)($argv[2] ?? 0.5);

$proc = proc_open([$argv[1], '--model', '--until-stdin-eof'], [0 => ['pipe', 'r'], 1 => ['pipe', 'w']], $pipes);
if (!preg_match('/^PORT (\d+)/', (string)fgets($pipes[1]), $m)) {
    fwrite(STDERR, "fakecli_server did not start\n");
    exit(1);
}
$s = session_open(0, '127.0.0.1', (int)$m[1], 'admin', 'secret');
if (!$s) {
    fwrite(STDERR, "cannot log in to the fake server\n");
    exit(1);
}

// Calls per second of $f, measured in rounds of 100000 calls until $seconds
// have passed.
function rate(callable $f, float $seconds): float
{
    $f(1000); // warm up
    $calls = 0;
    $start = hrtime(true);
    do {
        $f(100000);
        $calls += 100000;
        $elapsed = (hrtime(true) - $start) / 1e9;
    } while ($elapsed < $seconds);
    return $calls / $elapsed;
}

$pairs = [
    ['session_timeout_get($s)', function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) session_timeout_get($s); },
     'get_resource_id($s)', function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) get_resource_id($s); }],
    ['session_version_get($s)', function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) session_version_get($s); },
     'get_resource_type($s)', function ($n) use ($s) { for ($i = 0; $i < $n; ++$i) get_resource_type($s); }],
    ['tavrix_debug()', function ($n) { for ($i = 0; $i < $n; ++$i) tavrix_debug(); },
     'gc_enabled()', function ($n) { for ($i = 0; $i < $n; ++$i) gc_enabled(); }],
    ['empty loop', function ($n) { for ($i = 0; $i < $n; ++$i); }, null, null],
];
printf("%-26s %14s   %-22s %14s   %s\n", 'tavrix', 'calls/s', 'built-in', 'calls/s', 'ratio');
foreach ($pairs as [$name, $f, $bname, $bf]) {
    $r = rate($f, $seconds);
    if ($bf === null) {
        printf("%-26s %14.0f\n", $name, $r);
        continue;
    }
    $b = rate($bf, $seconds);
    printf("%-26s %14.0f   %-22s %14.0f   %.2f\n", $name, $r, $bname, $b, $b / $r);
}
session_close($s);
fclose($pipes[0]);
proc_close($proc);
