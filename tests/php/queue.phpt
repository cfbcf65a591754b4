--TEST--
Queue from PHP: list the queue, filter by size, delete the result, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--message', 'queue|A1|a@x.com|b@y.com|SEND FAILURE|1200',
                    '--message', 'queue|A2|c@x.com|d@y.com|LOCAL ERROR|3221225472',
                    '--message', 'queue|A3|e@x.com|f@y.com|RELAY ERROR|5']);
$s = fake_open($fake);

function ids_of(array $items): string
{
    return implode(' ', $items);
}

$q = server_config_queue($s);
var_dump(get_resource_type($q), queue_load_items($q, $s));
$all = [];
$it = queue_item_iterator_begin($q);
for (; queue_item_iterator_has_value($it); queue_item_iterator_next($it)) {
    $item = queue_item_iterator_value($it);
    $all[] = queue_item_id_get($item) . ':' . queue_item_size_get($item) . ':' . queue_item_next_schedule_get($item);
}
queue_item_iterator_destroy($it);
echo ids_of($all), "\n";

// Messages above one kilobyte, deleted by the server's last filter result.
$f = queue_create_filter($q);
var_dump(get_resource_type($f), impose_size_restriction($f, 0, 1, 0, 1), impose_size_restriction($f, 0, 1, 0, 2));
var_dump(apply_filter($f, $q, $s, 3));
$hit = [];
$it = queue_filter_item_iterator_begin($f);
for (; queue_filter_item_iterator_has_value($it); queue_filter_item_iterator_next($it)) {
    $hit[] = queue_item_id_get(queue_filter_item_iterator_value($it));
}
queue_filter_item_iterator_destroy($it);
echo ids_of($hit), "\n";

// The last filter result is no message ID.
var_dump(queue_delete_message_by_id('lastfilter', $q, $s));
var_dump(queue_delete_message_by_id('A1', $q, $s), session_lasterr($s));
var_dump(queue_filter_destroy($f), queue_destroy($q));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "ENTER QUEUE\r\nLIST\r\n"
    . "LIST FILTER size>1024\r\nDELETE lastfilter\r\n"
    . "DELETE A1\r\n");
fake_stop($fake);
?>
--EXPECT--
string(8) "_p_queue"
int(0)
A1:1200:As soon as possible A2:3221225472:As soon as possible A3:5:As soon as possible
string(15) "_p_queue_filter"
int(0)
int(-1)
int(0)
A1 A2
int(-1)
int(-1)
string(22) "Message 'A1' not found"
int(0)
int(0)
bool(true)
