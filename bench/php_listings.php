<?php
// What a script pays for a listing, from PHP, beside what it would pay
// without the extension, in the same run, from the fake CLI server's canned
// listings: the queue's messages (queue_load_items) and a domain's account
// names (domain_accounts_get) in both of their shapes, one name a line and
// the rows under the column head "name Total Used".
//
// Per listing and round, each side's processor time (this process: the
// plain reads and the library read in this thread, the fake server runs in
// its own process) and its page faults:
//   lib      the extension: load, walk (the queue: ID, sender and size of
//            every message; the names: every name) and free;
//   explode  a script without the extension: a plain socket read of the
//            same bytes, kept, then explode of the lines and the cells,
//            taking the same fields into an array;
//   read     the plain read alone, its reads kept;
//   empty    an empty PHP loop over as many entries, the part of both walks
//            that is PHP's own loop.
// Every side runs warm-up rounds first, and the order turns from round to
// round.  Printed: the medians over the rounds, the ratio lib/explode as
// measured and with the empty loop taken out of both sides ("net"), and
// lib/read.
//
// Warm or cold: PHP's own allocator gives the memory of large strings back
// to the system when they are freed, so the plain read and the explode
// parse take it fresh, page fault by page fault, every round, while the
// library reuses the heap it freed: the faults columns count both sides'.
// Run with the engine on the system's allocator, kept from trimming its heap
// (USE_ZEND_ALLOC=0 MALLOC_TRIM_THRESHOLD_=4294967295, as the bench target's
// second run does), both sides reuse their memory: that run's ratios are the
// goals'.
//
// Memory: the resident set's growth over the first load (nothing freed yet
// that a load could take again), and again after the first walk of that
// load, against the bytes on the wire.
//
// Goals (the warm run): queue and names, lib <= 1.0x explode (net); queue
// memory after the walk <= 2x the wire.
//
//   php -n -d extension=BUILD/tavrix_Linux_php72_64bit_no_threads.so \
//       bench/php_listings.php BUILD/fakecli_server [entries] [rounds]
//   (or: cmake --build BUILD --target bench_php_listings)

if ($argc < 2 || !extension_loaded('tavrix')) {
    fwrite(STDERR, "usage: php -n -d extension=tavrix...so php_listings.php FAKECLI_SERVER [ENTRIES] [ROUNDS]\n");
    exit(2);
}
$entries = (int)($argv[2] ?? 100000);
$rounds = max(1, (int)($argv[3] ?? 7));
const WARMUP = 2;
const PLAIN = 'example.com';
const COLUMNS = 'columns.example.com';

$proc = proc_open([$argv[1], '--model', '--domain', PLAIN, '--domain', COLUMNS, '--canned-queue', (string)$entries,
                   '--canned-accounts', PLAIN . '=' . $entries,
                   '--canned-account-columns', COLUMNS . '=' . $entries, '--until-stdin-eof'],
                  [0 => ['pipe', 'r'], 1 => ['pipe', 'w']], $pipes);
if (!preg_match('/^PORT (\d+)/', (string)fgets($pipes[1]), $m)) {
    fwrite(STDERR, "fakecli_server did not start\n");
    exit(1);
}
$port = (int)$m[1];

// The resident set of this process, in bytes.
function rss(): int
{
    $statm = explode(' ', (string)file_get_contents('/proc/self/statm'));
    return (int)($statm[1] ?? 0) * 4096;
}

function median(array $v): float
{
    sort($v);
    $n = count($v);
    return $n % 2 ? $v[intdiv($n, 2)] : ($v[$n / 2 - 1] + $v[$n / 2]) / 2;
}

// Processor time of this process in seconds, and its minor page faults.
function usage_now(): array
{
    $u = getrusage();
    return [($u['ru_utime.tv_sec'] + $u['ru_stime.tv_sec']) + ($u['ru_utime.tv_usec'] + $u['ru_stime.tv_usec']) / 1e6,
            (int)$u['ru_minflt']];
}

// A plain client: reads a reply up to its prompt ("> " at the end of the
// bytes read), keeping every read, and gives the reply's bytes.
function raw_reply($c): string
{
    $chunks = [];
    $tail = '';
    for (;;) {
        $data = fread($c, 65536);
        if ($data === false || $data === '') {
            if (feof($c))
                throw new RuntimeException('the fake server closed the connection');
            continue;
        }
        $chunks[] = $data;
        $tail = substr($tail . $data, -2);
        if ($tail === '> ')
            return implode('', $chunks);
    }
}

// Logs in by hand and sends the enter commands; the connection then stands
// where the listing command answers.
function raw_open(int $port, array $enter)
{
    $c = stream_socket_client("tcp://127.0.0.1:$port", $errno, $error, 10);
    if (!$c)
        throw new RuntimeException("cannot connect: $error");
    stream_set_blocking($c, true);
    raw_reply($c);
    foreach (array_merge(['USER admin', 'secret'], $enter) as $line) {
        fwrite($c, "$line\r\n");
        raw_reply($c);
    }
    return $c;
}

// A listing as a script parses it: the rows after the line that starts
// with $head, up to the status line.  The queue's rows are cut at their
// commas, and ID, sender and size kept; of the names' rows the first word
// is kept, the column head and the line of dashes skipped.
function explode_listing(string $reply, string $head, bool $queue): array
{
    $out = [];
    $rows = false;
    foreach (explode("\r\n", $reply) as $line) {
        if (!$rows) {
            $rows = strncmp($line, $head, strlen($head)) === 0;
            continue;
        }
        if ($line === '' || $line[0] === '+' || $line[0] === '<')
            break;
        if ($queue) {
            $cells = explode(',', $line);
            $out[] = [$cells[1], $cells[2], (int)$cells[4]];
            continue;
        }
        $name = explode(' ', $line, 2)[0];
        if ($name !== 'name' && $name[0] !== '-')
            $out[] = $name;
    }
    return $out;
}
function explode_queue(string $reply): array { return explode_listing($reply, 'No.', true); }
function explode_names(string $reply): array { return explode_listing($reply, 'The list of', false); }

$s = session_open(0, '127.0.0.1', $port, 'admin', 'secret');
if (!$s) {
    fwrite(STDERR, "cannot log in to the fake server\n");
    exit(1);
}
$plain = session_update_domain($s, PLAIN);
$columns = session_update_domain($s, COLUMNS);
if (!$plain || !$columns) {
    fwrite(STDERR, "cannot reach the domains\n");
    exit(1);
}

// The queue's walk: ID, sender and size of every message; the count.
function walk_queue($q): int
{
    $n = 0;
    $it = queue_item_iterator_begin($q);
    for (; queue_item_iterator_has_value($it); queue_item_iterator_next($it)) {
        $m = queue_item_iterator_value($it);
        $id = queue_item_id_get($m);
        $sender = queue_item_sender_get($m);
        $size = queue_item_size_get($m);
        $n += $id !== null && $sender !== null && $size > 0;
    }
    queue_item_iterator_destroy($it);
    return $n;
}

// The names' walk: every name; the count.
function walk_names($list): int
{
    $n = 0;
    $it = account_iterator_begin($list);
    for (; account_iterator_has_value($it); account_iterator_next($it))
        $n += account_iterator_value($it) !== null;
    account_iterator_destroy($it);
    return $n;
}

// Each listing: [name, the plain client's enter commands, its listing
// command, load (what free and walk take, or null), walk, free, parse].
$names = function ($d) use ($s) {
    return [function () use ($s, $d) { return domain_accounts_get($d, $s, ''); }, 'walk_names',
            'account_list_destroy', 'explode_names'];
};
$listings = [
    array_merge(['queue messages', ['ENTER QUEUE'], 'LIST',
                 function () use ($s) {
                     $q = server_config_queue($s);
                     return queue_load_items($q, $s) === 0 ? $q : null;
                 }, 'walk_queue', 'queue_destroy', 'explode_queue']),
    array_merge(['names, plain', ["UPDATE DOMAIN NAME '" . PLAIN . "'"], 'LIST ACCOUNTS'], $names($plain)),
    array_merge(['names, columns', ["UPDATE DOMAIN NAME '" . COLUMNS . "'"], 'LIST ACCOUNTS'], $names($columns)),
];

// Memory first, while nothing was freed that a load could take again: each
// listing's first load is kept until the last one is measured.
$loaded = $walked = $kept = $listed = [];
foreach ($listings as $i => [$name, , , $load, $walk]) {
    $before = rss();
    $kept[$i] = $load();
    $loaded[$i] = rss() - $before;
    if ($kept[$i] === null) {
        fwrite(STDERR, "$name: the load failed\n");
        exit(1);
    }
    $listed[$i] = $walk($kept[$i]);
    $walked[$i] = rss() - $before;
}
foreach ($listings as $i => [, , , , , $free])
    $free($kept[$i]);

$warm = getenv('USE_ZEND_ALLOC') === '0';

printf("%d entries a listing, %d rounds after %d warm-up rounds, medians; %s;\n" .
       "processor time in ms and page faults per round; lib: load, walk, free; explode: plain read kept and\n" .
       "parsed with explode; read: the plain read alone; empty: an empty loop over the entries; net: the empty\n" .
       "loop taken out of both sides; memory: resident set growth over the first load and after its walk,\n" .
       "against the bytes on the wire\n", $entries, $rounds, WARMUP,
       $warm ? 'warm: the engine on the system allocator, its heap kept' : 'cold: the engine\'s own allocator');
printf("%-15s %7s %7s %7s %6s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", 'listing', 'lib ms', 'faults', 'expl ms',
       'faults', 'read ms', 'faults', 'empty', 'x expl', 'net', 'x read', 'wire MB', 'x load', 'x walk');
foreach ($listings as $i => [$name, $enter, $command, $load, $walk, $free, $parse]) {
    $c = raw_open($port, $enter);
    $wire = 0;
    $sides = [
        'lib' => function () use ($load, $walk, $free, $entries) {
            $list = $load();
            $n = $walk($list);
            $free($list);
            return $n;
        },
        'explode' => function () use ($c, $command, $parse, &$wire) {
            fwrite($c, "$command\r\n");
            $reply = raw_reply($c);
            $wire = strlen($reply);
            return count($parse($reply));
        },
        'read' => function () use ($c, $command) {
            fwrite($c, "$command\r\n");
            return strlen(raw_reply($c)) > 0 ? -1 : 0;
        },
        'empty' => function () use ($entries) {
            for ($k = 0; $k < $entries; ++$k) {
            }
            return -1;
        },
    ];
    $time = $faults = array_fill_keys(array_keys($sides), []);
    $order = array_keys($sides);
    for ($r = -WARMUP; $r < $rounds; ++$r) {
        $turn = ($r + WARMUP) % count($order);
        foreach (array_merge(array_slice($order, $turn), array_slice($order, 0, $turn)) as $who) {
            [$t0, $f0] = usage_now();
            $n = $sides[$who]();
            [$t1, $f1] = usage_now();
            if ($n >= 0 && $n !== $entries)
                fprintf(STDERR, "%s, %s: %d entries, not %d\n", $name, $who, $n, $entries);
            if ($r >= 0) {
                $time[$who][] = $t1 - $t0;
                $faults[$who][] = $f1 - $f0;
            }
        }
    }
    fclose($c);
    $t = array_map('median', $time);
    $f = array_map('median', $faults);
    printf("%-15s %7.1f %7d %7.1f %6d %7.1f %7d %7.1f %6.2fx %6.2fx %6.2fx %7.1f %6.2fx %6.2fx%s\n", $name,
           $t['lib'] * 1e3, $f['lib'], $t['explode'] * 1e3, $f['explode'], $t['read'] * 1e3, $f['read'],
           $t['empty'] * 1e3, $t['lib'] / $t['explode'],
           max($t['lib'] - $t['empty'], 1e-9) / max($t['explode'] - $t['empty'], 1e-9), $t['lib'] / $t['read'], $wire / 1e6, $loaded[$i] / $wire,
           $walked[$i] / $wire, $listed[$i] === $entries ? '' : "  !! {$listed[$i]} listed");
}
printf("goals (warm run): queue and names x expl (net) <= 1.00; queue memory x walk <= 2.00\n");
session_close($s);
fclose($pipes[0]);
proc_close($proc);
