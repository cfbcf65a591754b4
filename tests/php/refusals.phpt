--TEST--
Values that would change their command are refused and nothing is sent: trailing backslashes, words of the purges
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);

$cases = [
    // A quoted value that ends in an odd run of backslashes would escape its
    // closing quote on a CLI that honours \' and \".
    'name ending in a backslash' => fn() => session_disable_domain($s, 'C:\\'),
    'location ending in three backslashes' => fn() => session_enable_domain_by_location($s, '/d/x\\\\\\'),
    'old password ending in a backslash' => fn() => set_admin_password($s, 'old\\', 'new'),
    'new password ending in a backslash' => fn() => set_admin_password($s, 'old', 'new\\'),
    // (sent: the fake has no such domain)
    // (sent: the fake has no such domain)
    'two backslashes are fine' => fn() => session_disable_domain($s, 'C:\\\\'),
    // The purges' values are one word each, wherever the purge is sent.
    'account purge, blank in the folders' => fn() => session_purge_account_folders($s, 'Trash Spam', null),
    'public purge, blank in the second value' => fn() => session_purge_public_folders($s, 'Spam', '7 EXTRA'),
    'public purge, tab in the folders' => fn() => session_purge_public_folders($s, "Spam\tx", '7'),
    'public purge, one word each' => fn() => session_purge_public_folders($s, 'Spam', '7'),
];
foreach ($cases as $name => $call) {
    $before = strlen(fake_received($fake));
    $result = $call();
    $sent = substr(fake_received($fake), $before);
    echo "$name: $result", $sent === '' ? ', nothing sent' : ', sent ' . json_encode($sent), "\n";
}
session_close($s);
fake_stop($fake);
?>
--EXPECT--
name ending in a backslash: -1, nothing sent
location ending in three backslashes: -1, nothing sent
old password ending in a backslash: -1, nothing sent
new password ending in a backslash: -1, nothing sent
two backslashes are fine: -1, sent "DISABLE DOMAIN NAME 'C:\\\\'\r\n"
account purge, blank in the folders: -1, nothing sent
public purge, blank in the second value: -1, nothing sent
public purge, tab in the folders: -1, nothing sent
public purge, one word each: 0, sent "PURGE public folders Spam 7\r\n"
