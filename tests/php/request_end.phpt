--TEST--
Sessions a request leaves open are closed at its end: a worker's descriptors stay flat
--SKIPIF--
<?php if (!is_dir('/proc/self/fd')) echo 'skip no /proc'; ?>
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$dir = sys_get_temp_dir() . '/tvx-request-end-' . getmypid();
@mkdir($dir);
// Every request opens a session and forgets to close it; every third one
// ends in an exception instead.
file_put_contents("$dir/index.php", '<?php
$s = session_open(0, "127.0.0.1", ' . $fake['port'] . ', "admin", "secret");
echo $s ? "open " . session_version_get($s) : "failed";
if (($_GET["n"] ?? 0) % 3 == 0) throw new RuntimeException("lost");
');

// One PHP process serves every request, as a php-fpm worker does.
$probe = stream_socket_server('tcp://127.0.0.1:0');
$port = (int)substr(strrchr(stream_socket_get_name($probe, false), ':'), 1);
fclose($probe);
$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . getenv('TVX_EXTENSION'), '-S', "127.0.0.1:$port", '-t', $dir],
                    [0 => ['pipe', 'r'], 1 => ['file', '/dev/null', 'w'], 2 => ['file', '/dev/null', 'w']], $pipes);
$pid = proc_get_status($server)['pid'];
$get = function (int $n) use ($port) {
    for ($try = 0; $try < 100; $try++) {
        $body = @file_get_contents("http://127.0.0.1:$port/index.php?n=$n");
        if ($body !== false || $try > 0 && isset($http_response_header)) {
            return $body;
        }
        usleep(50000);
    }
    return false;
};
$descriptors = fn() => count(scandir("/proc/$pid/fd")) - 2;

$first = $get(1);
echo $first, "\n";
for ($n = 2; $n <= 5; $n++) $get($n);
$after5 = $descriptors();
for ($n = 6; $n <= 55; $n++) $get($n);
$after55 = $descriptors();
// A connection of the web server's own may linger for a moment; fifty
// sessions left open would be fifty descriptors.
echo $after55 <= $after5 + 2 ? "descriptors flat\n" : "descriptors grew from $after5 to $after55\n";

proc_terminate($server);
proc_close($server);
array_map('unlink', glob("$dir/*"));
rmdir($dir);
fake_stop($fake);
?>
--EXPECT--
open 7.4.1 build 1234
descriptors flat
