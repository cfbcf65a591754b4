<?php
// Administers a Quorel server through its CLI:
//
//   php admin.php HOST PORT USER PASSWORD [tls]
//
// (with the extension loaded: php -d extension=tavrix...so, or installed).
if ($argc < 5) {
    fwrite(STDERR, "usage: php admin.php HOST PORT USER PASSWORD [tls]\n");
    exit(2);
}
[, $host, $port, $user, $password] = $argv;
$tls = ($argv[5] ?? '') === 'tls' ? 1 : 0;

printf("tavrix %s\n", tavrix_version());

// Log in; the time-out bounds every wait for the server (milliseconds).
$session = session_open_timeout($tls, $host, (int)$port, $user, $password, 5000);
if (!$session) {
    fwrite(STDERR, "cannot log in to $host:$port\n");
    exit(1);
}
printf("logged in as %s to a server of version %s\n", session_username_get($session), session_version_get($session));

// Operations that fail report -1; the server's reason is the session's last error.
function check($session, string $what, int $result): void
{
    if ($result < 0) {
        printf("%-46s failed: %s\n", $what, session_lasterr($session) ?? 'no reply from the server');
    } else {
        printf("%-46s ok\n", $what);
    }
}

check($session, 'disable domain example.com', session_disable_domain($session, 'example.com'));
check($session, 'enable domain example.com', session_enable_domain_by_name($session, 'example.com'));
check($session, 'disable domain unknown.example', session_disable_domain($session, 'unknown.example'));
check($session, 'enable the domain in /var/quorel/example.org', session_enable_domain_by_location($session, '/var/quorel/example.org'));
// Records: the server's settings, read once into memory.
$server = session_config_server($session);
if ($server) {
    printf("server name: %s, primary domain: %s, indexing threads: %d\n",
        server_server_name_get($server) ?? '(not set)', server_primary_domain_get($server) ?? '(not set)',
        server_max_indexing_threads_get($server));

    // The POP3 service, reached through the server record.
    $pop3 = server_config_pop3($server, $session);
    if ($pop3) {
        printf("pop3: max errors %d, STARTTLS %s, greeting \"%s\"\n", pop3_max_errors_get($pop3),
            pop3_allow_start_tls_get($pop3) ? 'offered' : 'not offered', pop3_greetings_text_get($pop3) ?? '');
        pop3_max_errors_set($pop3, 5);
        pop3_allow_start_tls_set($pop3, 1);
        check($session, 'save pop3 (max errors, STARTTLS)', pop3_save($pop3, $session));
        pop3_destroy($pop3);
    } else {
        printf("cannot read the pop3 settings: %s\n", session_lasterr($session) ?? 'no reply from the server');
    }
    server_destroy($server);
} else {
    printf("cannot read the server settings: %s\n", session_lasterr($session) ?? 'no reply from the server');
}

// Domains: list them, then open one, change a setting and an alias, save.
$domains = session_domains_get($session, '');
if ($domains) {
    $names = [];
    $it = domain_iterator_begin($domains);
    for (; domain_iterator_has_value($it); domain_iterator_next($it)) {
        $names[] = domain_iterator_value($it);
    }
    domain_iterator_destroy($it);
    domain_list_destroy($domains);
    printf("domains: %s\n", implode(', ', $names));
}
$domain = session_update_domain($session, 'example.com');
if ($domain) {
    printf("domain %s, default language %s\n", domain_name_get($domain), domain_default_language_get($domain) ?? '(not set)');
    domain_default_language_set($domain, 'de');
    domain_alias_add($domain, 'mail.example.com');
    check($session, 'save domain example.com (language, alias)', domain_save($domain, $session));
    $aliases = [];
    $it = domain_alias_iterator_begin($domain);
    for (; domain_alias_iterator_has_value($it); domain_alias_iterator_next($it)) {
        $aliases[] = domain_alias_value($it);
    }
    domain_alias_iterator_destroy($it);
    printf("aliases of example.com: %s\n", implode(', ', $aliases));
    domain_destroy($domain);
} else {
    printf("cannot open domain example.com: %s\n", session_lasterr($session) ?? 'no reply from the server');
}

check($session, 'save the configuration', session_save_config($session));

session_close($session);
echo "session closed\n";
