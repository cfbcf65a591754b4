// Throwaway certificates for the TLS tests, made with the OpenSSL API once
// per process: a trusted CA, a server certificate for 127.0.0.1, one for
// 127.0.0.2 only (wrong address) and one for 127.0.0.1 from an unknown CA.
#include "fake/fake_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace fake {
namespace {

// Makes two certificate authorities and three server certificates, writes them as PEM files in a
// temporary directory and hands out their paths. pki builds the set on its first call and
// registers its removal at exit. make_pki creates each authority before the certificates it signs,
// because make reads the issuer's name, key and extensions. The key and certificate objects are
// owned by this struct and freed when make_pki ends, so afterwards the files are what remains.
// Failures leave through fail, which throws.
struct Made {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    ~Made()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
    }
};

// It does not return, so callers go on without an else branch once their check has passed.
void fail(const char *what) { throw std::runtime_error(std::string("fake pki: ") + what); }

void add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells the extension builder which certificates to read: the subject for "hash"
    // and the issuer for "keyid". For a self-signed certificate both are the same object.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || X509_add_ext(cert, ext, -1) != 1)
        fail("extension");
    // X509_add_ext stores a copy, so the extension made here still belongs to this function and
    // has to be freed.
    X509_EXTENSION_free(ext);
}

// A certificate for `cn`; self-signed when issuer is null.
void make(Made &m, const char *cn, const Made *issuer, const char *ip, long serial)
{
    m.key = EVP_EC_gen("P-256");
    m.cert = X509_new();
    if (!m.key || !m.cert)
        fail("key");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(m.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m.cert), serial);
    // Validity starts 24 hours in the past and ends 3650 days ahead, so a clock that is slightly
    // behind still accepts the certificate.
    X509_gmtime_adj(X509_getm_notBefore(m.cert), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(m.cert), 3650L * 24 * 3600);
    X509_NAME *name = X509_get_subject_name(m.cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("tavrix tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509 *signer = issuer ? issuer->cert : m.cert;
    X509_set_issuer_name(m.cert, X509_get_subject_name(signer));
    X509_set_pubkey(m.cert, m.key);
    // The key identifier is a hash of the public key, so the key must already be set.
    add_ext(m.cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        // This copies the issuer's subject key identifier, and "always" makes it an error if the
        // issuer has none. The issuer must therefore have been through make first.
        add_ext(m.cert, signer, NID_authority_key_identifier, "keyid:always");
        add_ext(m.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(m.cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(m.cert, signer, NID_ext_key_usage, "serverAuth");
        // The address goes in as an IP entry, which is what a client checking an address compares.
        // The common name does not replace it.
        add_ext(m.cert, signer, NID_subject_alt_name, (std::string("IP:") + ip).c_str());
    } else {
        add_ext(m.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(m.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers the name, key, dates and extensions set
    // above. X509_sign returns the signature size, or 0 on failure.
    if (X509_sign(m.cert, issuer ? issuer->key : m.key, EVP_sha256()) == 0)
        fail("sign");
}

void write_cert(const std::string &path, X509 *cert)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f || PEM_write_X509(f, cert) != 1)
        fail("write certificate");
    std::fclose(f);
}

void write_key(const std::string &path, EVP_PKEY *key)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("write key");
    std::fclose(f);
}

Pki *made_pki = nullptr;

void remove_pki()
{
    // The files go first because rmdir removes nothing but an empty directory.
    if (!made_pki)
        return;
    const Pki &k = *made_pki;
    for (const std::string *f : {&k.ca_cert, &k.server_cert, &k.server_key, &k.other_ip_cert, &k.other_ip_key,
                                 &k.untrusted_cert, &k.untrusted_key})
        ::unlink(f->c_str());
    ::rmdir(k.dir.c_str());
}

Pki make_pki()
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tvx-fake-pki-XXXXXX";
    if (!::mkdtemp(tmpl))
        fail("mkdtemp");
    Pki k;
    k.dir = tmpl;
    k.ca_cert = k.dir + "/ca.pem";
    k.server_cert = k.dir + "/server.pem";
    k.server_key = k.dir + "/server.key";
    k.other_ip_cert = k.dir + "/other-ip.pem";
    k.other_ip_key = k.dir + "/other-ip.key";
    k.untrusted_cert = k.dir + "/untrusted.pem";
    k.untrusted_key = k.dir + "/untrusted.key";

    Made ca, server, other_ip, stranger_ca, untrusted;
    make(ca, "tavrix test CA", nullptr, nullptr, 1);
    make(server, "127.0.0.1", &ca, "127.0.0.1", 2);
    make(other_ip, "127.0.0.2", &ca, "127.0.0.2", 3);
    // This authority has its own key and its certificate is not written to a file. A client that
    // loads ca.pem therefore cannot build a chain for the certificate it signs.
    make(stranger_ca, "tavrix unknown CA", nullptr, nullptr, 1);
    make(untrusted, "127.0.0.1", &stranger_ca, "127.0.0.1", 2);

    write_cert(k.ca_cert, ca.cert);
    write_cert(k.server_cert, server.cert);
    write_key(k.server_key, server.key);
    write_cert(k.other_ip_cert, other_ip.cert);
    write_key(k.other_ip_key, other_ip.key);
    write_cert(k.untrusted_cert, untrusted.cert);
    write_key(k.untrusted_key, untrusted.key);
    return k;
}

} // namespace

const Pki &pki()
{
    static Pki k = [] {
        Pki made = make_pki();
        // The exit handler is registered while k is still being initialized, so k is destroyed
        // before the handler runs. The separate heap copy keeps the paths readable at that point.
        made_pki = new Pki(made); // lives until exit for remove_pki
        std::atexit(remove_pki);
        return made;
    }();
    return k;
}

} // namespace fake
