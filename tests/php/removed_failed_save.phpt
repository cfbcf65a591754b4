--TEST--
An alias whose removal acted in a save that failed later stays readable; the successful retry frees it
--FILE--
<?php
require __DIR__ . '/fake.inc';

// The server refuses the first "ADD alias jd2".
$fake = fake_start(['--domain', 'example.com', '--refuse', 'ADD alias jd2=Alias limit reached']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');
$a = domain_add_account($d, $s, 'jdoe', 'pw');
account_alias_add($a, 'jd');
var_dump(account_save($a, $s));
$it = account_alias_iterator_begin($a);
$jd = account_alias_iterator_value($it);
account_alias_iterator_destroy($it);
var_dump(account_alias_remove($a, $jd), account_alias_add($a, 'jd2'));

// The REMOVE is accepted, the ADD refused: the save fails, the alias lives.
$mark = strlen(fake_received($fake));
var_dump(account_save($a, $s));
echo json_encode(substr(fake_received($fake), $mark)), "\n";
echo session_lastErr($s), "\n";
var_dump(account_alias_name_get($jd));

// The retry sends only the ADD; the removal acted already.
$mark = strlen(fake_received($fake));
var_dump(account_save($a, $s));
echo json_encode(substr(fake_received($fake), $mark)), "\n";
account_destroy($a);
domain_destroy($d);
session_close($s);
fake_stop($fake);

// Once a save succeeded the alias is freed: its handle ends the request.
$code = 'require ' . var_export(__DIR__ . '/fake.inc', true) . ';'
    . ' $f = fake_start(["--domain", "example.com", "--refuse", "ADD alias jd2=Alias limit reached"]);'
    . ' $s = fake_open($f); $d = session_update_domain($s, "example.com");'
    . ' $a = domain_add_account($d, $s, "jdoe", "pw"); account_alias_add($a, "jd"); account_save($a, $s);'
    . ' $it = account_alias_iterator_begin($a); $jd = account_alias_iterator_value($it);'
    . ' account_alias_iterator_destroy($it); account_alias_remove($a, $jd); account_alias_add($a, "jd2");'
    . ' account_save($a, $s); echo account_alias_name_get($jd), "\n";'
    . ' account_save($a, $s); account_alias_name_get($jd); echo "still running\n";';
$out = run_php($code);
$want = 'Type error in argument 1 of account_alias_name_get. Expected SWIGTYPE_p_account_alias';
$ok = preg_match('/^(PHP )?Fatal error: +' . preg_quote($want, '/') . ' in Command line code on line 1$/m', $out)
    && str_starts_with($out, "jd\n") && !str_contains($out, 'still running') && str_ends_with($out, '[exit 255]');
echo 'alias after the successful retry: ', $ok ? 'refused' : "unexpected:\n$out", "\n";
?>
--EXPECT--
int(0)
int(0)
int(0)
int(-1)
"UPDATE ACCOUNT Name jdoe\r\nREMOVE alias jd\r\nADD alias jd2\r\nBACK\r\n"
Alias limit reached
string(2) "jd"
int(0)
"UPDATE ACCOUNT Name jdoe\r\nADD alias jd2\r\nCOMMIT\r\n"
alias after the successful retry: refused
