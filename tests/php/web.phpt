--TEST--
Web services from PHP: a URL redirect added to the webmail and saved, a lent resolver refused by its destroy function, a handle freed by the proxy's reset refused, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);

$server = session_config_server($s);
$webmail = server_config_webmail($server, $s);
var_dump(get_resource_type($webmail), webmail_path_get($webmail));
$r = webmail_url_redirect_add($webmail, 'new.example.com', 8443, 'mail.example.com');
var_dump(get_resource_type($r), url_redirect_port_get($r));
// A value that could change the command is refused and nothing is queued.
var_dump(webmail_url_redirect_add($webmail, 'bad address', 80, 'mail.example.com'));
var_dump(webmail_url_redirect_change(webmail_url_redirect_get_by_address($webmail, 'OLD.example.com'), 'moved.example.com', 81));
var_dump(webmail_save($webmail, $s));

// Every resolver a script holds is lent: its destroy function refuses it.
$resolver = webmail_hostname_resolver_get_by_host($webmail, 'mail.example.com');
var_dump(hostname_resolver_destroy($resolver), hostname_resolver_domain_get($resolver));
webmail_destroy($webmail);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "CONFIG SERVER\r\nSHOW\r\nCONFIG WEBMAIL\r\nSHOW\r\nLIST UrlRedirects\r\nLIST HostNameResolvers\r\n"
    . "ADD UrlRedirect address new.example.com port 8443 host mail.example.com\r\n"
    . "UPDATE urlRedirect address old.example.com port 81 host moved.example.com\r\nCOMMIT\r\n");

// The proxy's reset replaces its items: a handle to an old one is refused
// (in a process of its own, since the refusal ends the request).
$out = run_php('require ' . var_export(__DIR__ . '/fake.inc', true) . ';'
    . ' $f = fake_start(); $s = fake_open($f); $p = server_config_webmail_proxy(session_config_server($s), $s);'
    . ' $r = webmail_proxy_url_redirect_get_by_address($p, "webmail.example.net");'
    . ' echo webmail_proxy_reset($p, $s), "\n"; echo url_redirect_host_get($r), "\n"; echo "still running\n";');
var_dump(str_starts_with($out, "0\n") && !str_contains($out, 'still running')
    && str_contains($out, 'Type error in argument 1 of url_redirect_host_get. Expected SWIGTYPE_p_url_redirect'));

server_destroy($server);
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(10) "_p_webmail"
string(15) "/opt/quorel/web"
string(15) "_p_url_redirect"
int(8443)
NULL
int(0)
int(0)
int(-1)
string(11) "example.com"
bool(true)
bool(true)
