<?php
// Listings loaded from PHP beside a plain socket reading the same bytes, in
// the same run, from the fake CLI server's canned listings: the queue's
// messages (queue_load_items) and a domain's account names
// (domain_accounts_get).  Prints per listing the median over the rounds of
// the ratio load time / plain read time (processor time, and wall-clock
// time beside it), and the memory the first load took (growth of the
// process's resident set) against the bytes on the wire; the walk column
// is one pass of the listing's iterator over every entry.
//
// The plain read the ratios stand against is a client that has the bytes
// once it is done: it keeps every read (64 KiB reads kept in an array) and
// finds the prompt at their end.  The time of a client that reads through
// one buffer and discards every read is printed beside it for information
// only (the "discard ms" column); no ratio stands against it.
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
const DOMAIN = 'example.com';

$proc = proc_open([$argv[1], '--model', '--domain', DOMAIN, '--canned-queue', (string)$entries,
                   '--canned-accounts', DOMAIN . '=' . $entries, '--until-stdin-eof'],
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

// A plain client: reads a reply up to its prompt ("> " at the end of the
// bytes read) and gives its length.  With $keep it keeps every read, so
// that it has the reply's bytes once done, as a script that reads a listing
// does; without, every read is dropped as soon as its end was looked at.
function raw_reply($c, bool $keep = false): int
{
    $chunks = [];
    $bytes = 0;
    $tail = '';
    for (;;) {
        $data = fread($c, 65536);
        if ($data === false || $data === '') {
            if (feof($c))
                throw new RuntimeException('the fake server closed the connection');
            continue;
        }
        if ($keep)
            $chunks[] = $data;
        $bytes += strlen($data);
        $tail = substr($tail . $data, -2);
        if ($tail === '> ')
            return $bytes;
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

// The bytes of one plain reading of the listing, its reads kept or not.
function raw_round($c, string $command, bool $keep): int
{
    fwrite($c, "$command\r\n");
    return raw_reply($c, $keep);
}

$s = session_open(0, '127.0.0.1', $port, 'admin', 'secret');
if (!$s) {
    fwrite(STDERR, "cannot log in to the fake server\n");
    exit(1);
}
$d = session_update_domain($s, DOMAIN);
$q = server_config_queue($s);
if (!$d || !$q) {
    fwrite(STDERR, "cannot reach the domain or the queue\n");
    exit(1);
}

// The entries one pass of an iterator family (its function names' stem)
// hands out.
function walk(string $iterator, $list): int
{
    $n = 0;
    $it = ($iterator . '_begin')($list);
    for (; ($iterator . '_has_value')($it); ($iterator . '_next')($it))
        $n += ($iterator . '_value')($it) !== null;
    ($iterator . '_destroy')($it);
    return $n;
}

// Each listing: [name, the plain client's enter commands and listing
// command, load (gives what free takes, or null), free, its iterator].
$listings = [
    ['queue messages', ['ENTER QUEUE'], 'LIST',
     function () use ($s) {
         $q = server_config_queue($s);
         return queue_load_items($q, $s) === 0 ? $q : null;
     },
     'queue_destroy', 'queue_item_iterator'],
    ['account names', ["UPDATE DOMAIN NAME '" . DOMAIN . "'"], 'LIST ACCOUNTS',
     function () use ($s, $d) { return domain_accounts_get($d, $s, ''); },
     'account_list_destroy', 'account_iterator'],
];

// Processor time of this process (the plain reader and the library read
// in this thread; the fake server runs in its own process), and wall time.
function clocks(): array
{
    $u = getrusage();
    return [($u['ru_utime.tv_sec'] + $u['ru_stime.tv_sec']) + ($u['ru_utime.tv_usec'] + $u['ru_stime.tv_usec']) / 1e6,
            hrtime(true) / 1e9];
}

// Memory first, while nothing was freed that a load could take again: each
// listing's first load is kept until the last one is measured.
$memory = $kept = [];
foreach ($listings as $i => [$name, , , $load, $free, $walk]) {
    $before = rss();
    $kept[$i] = $load();
    $memory[$i] = rss() - $before;
    if ($kept[$i] === null) {
        fwrite(STDERR, "$name: the load failed\n");
        exit(1);
    }
}
$listed = $walked = [];
foreach ($listings as $i => [, , , , $free, $walk]) {
    $t0 = clocks();
    $listed[$i] = walk($walk, $kept[$i]);
    $walked[$i] = clocks()[0] - $t0[0];
    $free($kept[$i]);
}

printf("%d entries a listing, %d rounds, medians over the rounds; time: processor time of the load against\n" .
       "that of a plain socket reading the same bytes and keeping them (read ms; wall-clock ratio beside it);\n" .
       "discard ms: a plain socket reading through one buffer and dropping every read, for information;\n" .
       "memory: resident set growth of the first load against the bytes on the wire\n", $entries, $rounds);
printf("%-15s %8s %8s %7s %7s %10s %9s %8s %7s %8s %8s\n", 'listing', 'load ms', 'read ms', 'time', 'wall',
       'discard ms', 'memory MB', 'wire MB', 'memory', 'B/entry', 'walk ms');
foreach ($listings as $i => [$name, $enter, $command, $load, $free, $walk]) {
    $c = raw_open($port, $enter);
    raw_round($c, $command, true); // the first reading warms the server's side up
    $cpu = $wall = $loads = $reads = $discards = [];
    $wire = 0;
    $order = ['raw', 'lib', 'drop'];
    for ($r = 0; $r < $rounds; ++$r) {
        // The order turns from round to round.
        $took = [];
        foreach (array_merge(array_slice($order, $r % 3), array_slice($order, 0, $r % 3)) as $who) {
            $t0 = clocks();
            if ($who === 'lib')
                $list = $load();
            else
                $wire = raw_round($c, $command, $who === 'raw');
            $t1 = clocks();
            $took[$who] = [$t1[0] - $t0[0], $t1[1] - $t0[1]];
            if ($who === 'lib')
                $free($list);
        }
        $loads[] = $took['lib'][0];
        $reads[] = $took['raw'][0];
        $discards[] = $took['drop'][0];
        $cpu[] = $took['lib'][0] / max($took['raw'][0], 1e-6);
        $wall[] = $took['lib'][1] / $took['raw'][1];
    }
    fclose($c);
    printf("%-15s %8.1f %8.1f %6.2fx %6.2fx %10.1f %9.1f %8.1f %6.2fx %8.0f %8.1f%s\n", $name,
           median($loads) * 1e3, median($reads) * 1e3, median($cpu), median($wall), median($discards) * 1e3,
           $memory[$i] / 1e6, $wire / 1e6, $memory[$i] / $wire, $memory[$i] / $entries, $walked[$i] * 1e3,
           $listed[$i] === $entries ? '' : "  !! {$listed[$i]} listed");
}
session_close($s);
fclose($pipes[0]);
proc_close($proc);
