--TEST--
Domains from PHP: lists, a domain's settings and aliases, password rules, child names, exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com', '--domain', 'other.org']);
$s = fake_open($fake);

function names($begin, $has, $value, $next, $destroy, $owner): array
{
    $out = [];
    $it = $begin($owner);
    for (; $has($it); $next($it)) {
        $out[] = $value($it);
    }
    $destroy($it);
    return $out;
}

// The server's domains, then all of them with their state.
$l = session_domains_get($s, '');
var_dump(get_resource_type($l));
echo implode(' ', names('domain_iterator_begin', 'domain_iterator_has_value', 'domain_iterator_value',
                        'domain_iterator_next', 'domain_iterator_destroy', $l)), "\n";
var_dump(domain_list_destroy($l));
var_dump(session_disable_domain($s, 'other.org'));
$a = session_all_domains_get($s, '*.org');
echo implode(' ', names('all_domain_iterator_begin', 'all_domain_iterator_has_value', 'all_domain_iterator_value',
                        'all_domain_iterator_next', 'all_domain_iterator_destroy', $a)), "\n";
all_domain_list_destroy($a);
var_dump(session_domains_get($s, 'two words'));

// One domain: read, change a setting, a switch and an alias, save.
$d = session_update_domain($s, 'example.com');
var_dump(get_resource_type($d), domain_name_get($d), domain_default_language_get($d));
$services = domain_services_get($d);
var_dump(services_webmail_is_enable($services), services_cli_is_enable($services));
var_dump(domain_default_language_set($d, 'fr'), services_webmail_set_enable($services, 0));
var_dump(domain_alias_add($d, 'alias.example.com'), domain_alias_add($d, "bad name"));
var_dump(domain_save($d, $s));
domain_destroy($d);

// Loaded again: the server kept it all.
$d = session_update_domain($s, 'example.com');
var_dump(domain_default_language_get($d), services_webmail_is_enable(domain_services_get($d)));
echo implode(' ', names('domain_alias_iterator_begin', 'domain_alias_iterator_has_value', 'domain_alias_value',
                        'domain_alias_iterator_next', 'domain_alias_iterator_destroy', $d)), "\n";

// Its password rules, saved with the domain's commit.
$p = domain_spe_get($d, $s);
var_dump(get_resource_type($p), spe_minimum_length_get($p), spe_minimum_length_set($p, 10), spe_save($p, $s));
spe_destroy($p);

// The names inside it, and a removal the server refuses.
$accounts = domain_accounts_get($d, $s, '');
$it = account_iterator_begin($accounts);
var_dump(account_iterator_has_value($it));
account_iterator_destroy($it);
account_list_destroy($accounts);
var_dump(domain_remove_account($d, $s, 'nobody'), session_lasterr($s));
domain_destroy($d);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "LIST DOMAINS\r\nDISABLE DOMAIN NAME 'other.org'\r\nLIST ALLDOMAINS *.org\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "SET services (smtpIncoming smtpOutgoing pop3 imap)\r\nSET defaultLanguage \"fr\"\r\n"
    . "ADD alias alias.example.com\r\nCOMMIT\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "CONFIG SPE\r\nSHOW\r\nSET minimumLength 10\r\nDONE\r\nCOMMIT\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nLIST ACCOUNTS\r\nREMOVE account name nobody\r\n");
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(14) "_p_domain_list"
example.com other.org
int(0)
int(0)
other.org,disabled
NULL
string(9) "_p_domain"
string(11) "example.com"
string(2) "en"
int(1)
int(-1)
int(0)
int(0)
int(0)
int(-1)
int(0)
string(2) "fr"
int(0)
alias.example.com
string(6) "_p_spe"
int(8)
int(0)
int(0)
int(0)
int(-1)
string(30) "Object 'nobody' does not exist"
bool(true)
