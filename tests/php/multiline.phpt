--TEST--
Multi-line values through the fake server: exact bytes of the body, the value read back, values the body cannot carry refused by the setter
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);

// Each value is set, saved (ESET) and read back by a new load (SHOW).
$values = [
    'one line' => "one line",
    'dot lines doubled' => ".\r\na\r\n.\r\n.",
    'dots within text' => "..x\r\nx..\r\n...",
    'own line end' => "x\r\n",
    'LF line ends' => "a\n.\nb",
    'empty' => "",
    // Refused by the setter: the value stays as it was, and the save has
    // nothing of it to send.
    'line of two dots' => "a\r\n..\r\nb",
    'lone CR' => "a\r.\rb",
];
foreach ($values as $name => $value) {
    $d = session_update_domain($s, 'example.com');
    $refused = domain_appender_text_set($d, $value) < 0 ? 'refused by the setter, ' : '';
    $before = strlen(fake_received($fake));
    $saved = domain_save($d, $s);
    $sent = substr(fake_received($fake), $before);
    domain_destroy($d);
    $d = session_update_domain($s, 'example.com');
    $back = domain_appender_text_get($d);
    domain_destroy($d);
    echo "$name: {$refused}save $saved, sent ", json_encode($sent), ', back ',
        $back === $value ? 'the same' : json_encode($back), "\n";
}
session_close($s);
fake_stop($fake);
?>
--EXPECT--
one line: save 0, sent "ESET appenderText\r\none line\r\n.\r\nCOMMIT\r\n", back the same
dot lines doubled: save 0, sent "ESET appenderText\r\n..\r\na\r\n..\r\n..\r\n.\r\nCOMMIT\r\n", back the same
dots within text: save 0, sent "ESET appenderText\r\n..x\r\nx..\r\n...\r\n.\r\nCOMMIT\r\n", back the same
own line end: save 0, sent "ESET appenderText\r\nx\r\n\r\n.\r\nCOMMIT\r\n", back the same
LF line ends: save 0, sent "ESET appenderText\r\na\n..\nb\r\n.\r\nCOMMIT\r\n", back "a\r\n.\r\nb"
empty: save 0, sent "ESET appenderText\r\n\r\n.\r\nCOMMIT\r\n", back the same
line of two dots: refused by the setter, save 0, sent "COMMIT\r\n", back ""
lone CR: refused by the setter, save 0, sent "COMMIT\r\n", back ""
