--TEST--
Mail services from PHP: SMTP incoming with its mapping data changed and saved, the lent child refused by its destroy function and, once a reset replaced it, everywhere; a proxy's own children; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);
$server = session_config_server($s);

// SMTP incoming: one setting and its mapping data changed, one save.
$in = server_config_smtp_in($server, $s);
$map = smtp_in_get_mapping_data($in);
var_dump(get_resource_type($in), get_resource_type($map), smtp_in_log_host_get($in), mapping_data_usermap_name_get($map));
var_dump(smtp_in_max_received_headers_set($in, 40), mapping_data_mapping_host_set($map, 'mx.example.com'));
var_dump(smtp_in_log_type_set($in, 'sys log'));
// The child is lent by the service: its destroy function refuses it and
// the service goes on using it.
var_dump(mapping_data_destroy($map));
var_dump(smtp_in_save($in, $s), mapping_data_mapping_host_get($map));

// A proxy's mapping data is the caller's own.
$proxy = server_config_imap_proxy($server, $s);
$pm = proxy_mapping_data_get($proxy, $s);
var_dump(mapping_data_mapping_port_set($pm, 1143), mapping_data_save($pm, $s), mapping_data_destroy($pm));
var_dump(proxy_destroy($proxy));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CONFIG SERVER\r\nSHOW\r\n"
    . "CONFIG SMTP-INCOMING\r\nCONFIG mappingData\r\nSHOW\r\nBACK\r\nSHOW\r\n"
    . "SET maxReceivedHeaders 40\r\nCONFIG mappingData\r\nSET mappingHost \"mx.example.com\"\r\nDONE\r\nCOMMIT\r\n"
    . "CONFIG IMAP-Proxy\r\nSHOW\r\nCONFIG MAPPINGDATA\r\nSHOW\r\n"
    . "SET mappingPort 1143\r\nDONE\r\nCOMMIT\r\n");
smtp_in_destroy($in);
server_destroy($server);
session_close($s);
fake_stop($fake);

// A child that a reset replaced, or whose owner is gone, is refused: each
// case in its own process, since the refusal ends the request.
$open = 'require ' . var_export(__DIR__ . '/fake.inc', true) . ';'
    . ' $f = fake_start(); $s = fake_open($f); $sv = session_config_server($s);'
    . ' $in = server_config_smtp_in($sv, $s); $old = smtp_in_get_mapping_data($in);';
$cases = [
    'after the reset' => ['echo smtp_in_reset($in, $s), "\n"; mapping_data_mapping_port_get($old);', "0\n",
                          'mapping_data_mapping_port_get'],
    'after the owner' => ['smtp_in_destroy($in); echo "freed\n"; mapping_data_destroy($old);', "freed\n",
                          'mapping_data_destroy'],
];
foreach ($cases as $name => [$code, $before, $fn]) {
    $out = run_php($open . ' ' . $code . ' echo "still running\n";');
    $want = "Type error in argument 1 of $fn. Expected SWIGTYPE_p_mapping_data";
    $ok = preg_match('/^(PHP )?Fatal error: +' . preg_quote($want, '/') . ' in Command line code on line 1$/m', $out)
        && str_starts_with($out, $before) && !str_contains($out, 'still running') && str_ends_with($out, '[exit 255]');
    echo $name, ': ', $ok ? 'refused' : "unexpected:\n$out", "\n";
}
?>
--EXPECT--
string(10) "_p_smtp_in"
string(15) "_p_mapping_data"
NULL
string(5) "local"
int(0)
int(0)
int(-1)
int(-1)
int(0)
string(14) "mx.example.com"
int(0)
int(0)
int(0)
int(0)
bool(true)
after the reset: refused
after the owner: refused
