--TEST--
A removed entry a script still holds: readable until its owner's destroy where the owner keeps it, refused once freed
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');

// A mailing list keeps a removed subscriber and header, in no list, until
// it is destroyed.
$l = domain_add_maillist($d, $s, 'news', 'pw1', 'boss@example.com');
list_user_add($l, 'ann@example.com', 'Ann');
list_user_add($l, 'bob@example.com', 'Bob');
remove_header_add($l, 'X-Spam');
var_dump(maillist_save($l, $s));
$bob = maillist_list_user_get_by_email($l, 'bob@example.com');
$spam = maillist_remove_header_get_by_name($l, 'x-spam');
$mark = strlen(fake_received($fake));
var_dump(maillist_list_user_remove_by_email($l, 'bob@example.com'), remove_header_remove($l, $spam));
var_dump(maillist_save($l, $s));
var_dump(substr(fake_received($fake), $mark) === "UPDATE LIST NAME news\r\n"
    . "REMOVE USER EMAIL bob@example.com\r\nREMOVE REMOVEHEADER X-Spam\r\nCOMMIT\r\n");
var_dump(list_user_get_email($bob), list_user_get_name($bob), remove_header_name_get($spam));
var_dump(maillist_list_user_get_by_email($l, 'bob@example.com'));
maillist_destroy($l);
domain_destroy($d);
session_close($s);
fake_stop($fake);

// Each refusal ends the request: one php process per case.
$open = 'require ' . var_export(__DIR__ . '/fake.inc', true) . ';'
    . ' $f = fake_start(["--domain", "example.com"]); $s = fake_open($f); $d = session_update_domain($s, "example.com");';
$cases = [
    // The owner's destroy frees what it kept.
    'subscriber after the list\'s destroy' => [
        '$l = domain_add_maillist($d, $s, "news", "pw1", "boss@example.com"); list_user_add($l, "bob@example.com", "Bob");'
        . ' maillist_save($l, $s); $bob = maillist_list_user_get_by_email($l, "bob@example.com");'
        . ' maillist_list_user_remove_by_email($l, "bob@example.com"); maillist_save($l, $s);'
        . ' echo list_user_get_email($bob), "\n"; maillist_destroy($l); list_user_get_email($bob);',
        "bob@example.com\n",
        'Type error in argument 1 of list_user_get_email. Expected SWIGTYPE_p_list_user',
    ],
    // An account frees a removed alias once the server took its removal.
    'account alias after the save' => [
        '$a = domain_add_account($d, $s, "jdoe", "pw"); account_alias_add($a, "j.doe"); account_save($a, $s);'
        . ' $it = account_alias_iterator_begin($a); $alias = account_alias_iterator_value($it);'
        . ' account_alias_iterator_destroy($it); account_alias_remove($a, $alias);'
        . ' echo account_alias_name_get($alias), "\n"; account_save($a, $s); account_alias_name_get($alias);',
        "j.doe\n",
        'Type error in argument 1 of account_alias_name_get. Expected SWIGTYPE_p_account_alias',
    ],
];
foreach ($cases as $name => [$code, $before, $want]) {
    $out = run_php($open . ' ' . $code . ' echo "still running\n";');
    $ok = preg_match('/^(PHP )?Fatal error: +' . preg_quote($want, '/') . ' in Command line code on line 1$/m', $out)
        && str_starts_with($out, $before) && !str_contains($out, 'still running') && str_ends_with($out, '[exit 255]');
    echo $name, ': ', $ok ? 'refused' : "unexpected:\n$out", "\n";
}
?>
--EXPECT--
int(0)
int(0)
int(0)
int(0)
bool(true)
string(15) "bob@example.com"
string(3) "Bob"
string(6) "X-Spam"
NULL
subscriber after the list's destroy: refused
account alias after the save: refused
