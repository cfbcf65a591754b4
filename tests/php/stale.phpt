--TEST--
A handle whose record was destroyed is refused, even when a new record took its address
--FILE--
<?php
// Each case runs in its own php process, since the refusal ends the request.
require __DIR__ . '/fake.inc';

$open = 'require ' . var_export(__DIR__ . '/fake.inc', true) . ';'
    . ' $f = fake_start(["--domain", "example.com", "--domain", "other.org"]); $s = fake_open($f);';
$open_queue = 'require ' . var_export(__DIR__ . '/fake.inc', true) . ';'
    . ' $f = fake_start(["--message", "queue|A1|a@x.com|b@y.com|SEND FAILURE|1200",'
    . ' "--message", "queue|A2|c@x.com|d@y.com|LOCAL ERROR|5"]); $s = fake_open($f);';
// Ten records destroyed, ten new ones made (the allocator hands the freed
// addresses out again), then the newest handles still work and an old one
// is used.
$cases = [
    'domain' => [
        '$old = []; for ($i = 0; $i < 10; $i++) $old[] = session_update_domain($s, "example.com");'
        . ' foreach ($old as $d) domain_destroy($d);'
        . ' $new = []; for ($i = 0; $i < 10; $i++) $new[] = session_update_domain($s, "other.org");'
        . ' echo domain_name_get($new[9]), "\n";'
        . ' domain_save($old[9], $s);',
        "other.org\n",
        'Type error in argument 1 of domain_save. Expected SWIGTYPE_p_domain',
    ],
    'domain name' => [
        '$old = []; for ($i = 0; $i < 10; $i++) $old[] = session_update_domain($s, "example.com");'
        . ' foreach ($old as $d) domain_destroy($d);'
        . ' $new = []; for ($i = 0; $i < 10; $i++) $new[] = session_update_domain($s, "other.org");'
        . ' foreach ($old as $d) echo domain_name_get($d), "\n";',
        '',
        'Type error in argument 1 of domain_name_get. Expected SWIGTYPE_p_domain',
    ],
    'iterator' => [
        '$l = session_domains_get($s, ""); $old = [];'
        . ' for ($i = 0; $i < 10; $i++) $old[] = domain_iterator_begin($l);'
        . ' foreach ($old as $it) domain_iterator_destroy($it);'
        . ' $new = []; for ($i = 0; $i < 10; $i++) $new[] = domain_iterator_begin($l);'
        . ' echo domain_iterator_value($new[9]), "\n";'
        . ' domain_iterator_next($old[9]);',
        "example.com\n",
        'Type error in argument 1 of domain_iterator_next. Expected SWIGTYPE_p_domain_iterator',
    ],
    // A handle checked just before its record dies, with nothing else dying
    // in between, and one checked again after another record's death.
    'used, then destroyed' => [
        '$d = session_update_domain($s, "example.com"); $e = session_update_domain($s, "other.org");'
        . ' echo domain_name_get($d), " ", domain_name_get($e), "\n";'
        . ' domain_destroy($e); echo domain_name_get($d), "\n";'
        . ' domain_destroy($d); $n = session_update_domain($s, "other.org"); echo domain_name_get($n), "\n";'
        . ' domain_name_get($d);',
        "example.com other.org\nexample.com\nother.org\n",
        'Type error in argument 1 of domain_name_get. Expected SWIGTYPE_p_domain',
    ],
    // The messages of a listing live with the list that holds them: a
    // message of a freed listing, or of a filter's listing that a new
    // application replaced, is refused (the new messages take the freed
    // addresses).
    'message of a freed listing' => [
        '$q = server_config_queue($s); queue_load_items($q, $s); $it = queue_item_iterator_begin($q);'
        . ' $m = queue_item_iterator_value($it); queue_item_iterator_destroy($it);'
        . ' echo queue_item_id_get($m), "\n"; queue_destroy($q);'
        . ' $q = server_config_queue($s); queue_load_items($q, $s); $it = queue_item_iterator_begin($q);'
        . ' echo queue_item_id_get(queue_item_iterator_value($it)), "\n";'
        . ' queue_item_sender_get($m);',
        "A1\nA1\n",
        'Type error in argument 1 of queue_item_sender_get. Expected SWIGTYPE_p_queue_item',
        $open_queue,
    ],
    'message of a replaced listing' => [
        '$q = server_config_queue($s); $fl = queue_create_filter($q); apply_filter($fl, $q, $s, 0);'
        . ' $it = queue_filter_item_iterator_begin($fl); $m = queue_filter_item_iterator_value($it);'
        . ' queue_filter_item_iterator_destroy($it); echo queue_item_id_get($m), "\n";'
        . ' apply_filter($fl, $q, $s, 0); $it = queue_filter_item_iterator_begin($fl);'
        . ' echo queue_item_id_get(queue_filter_item_iterator_value($it)), "\n";'
        . ' queue_item_id_get($m);',
        "A1\nA1\n",
        'Type error in argument 1 of queue_item_id_get. Expected SWIGTYPE_p_queue_item',
        $open_queue,
    ],
];
foreach ($cases as $name => [$code, $before, $want]) {
    $out = run_php(($cases[$name][3] ?? $open) . ' ' . $code . ' echo "still running\n";');
    $ok = preg_match('/^(PHP )?Fatal error: +' . preg_quote($want, '/') . ' in Command line code on line 1$/m', $out)
        && str_starts_with($out, $before) && !str_contains($out, 'still running') && str_ends_with($out, '[exit 255]');
    echo $name, ': ', $ok ? 'refused' : "unexpected:\n$out", "\n";
}

// An iterator that stood on a list that was destroyed, even one replaced by
// a new list at the same address, has no value any more.
$f = fake_start(['--domain', 'example.com', '--domain', 'other.org']);
$s = fake_open($f);
$l = session_domains_get($s, '');
$it = domain_iterator_begin($l);
echo domain_iterator_has_value($it), ' ', domain_iterator_value($it), "\n";
domain_list_destroy($l);
$l = session_domains_get($s, '');
var_dump(domain_iterator_has_value($it), domain_iterator_value($it), domain_iterator_next($it));
domain_iterator_destroy($it);
domain_list_destroy($l);
session_close($s);
fake_stop($f);
?>
--EXPECT--
domain: refused
domain name: refused
iterator: refused
used, then destroyed: refused
message of a freed listing: refused
message of a replaced listing: refused
1 example.com
int(0)
NULL
int(-1)
