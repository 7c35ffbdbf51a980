#include <crypto/cryptoKey.h>

#include "lib/crypto/cryptoPemCost.h"
#include "tests/lib/crypto/keys.h"
#include "tests/support/logText.h"
#include "tests/support/temporaryFolder.h"

namespace {

CryptoCipher *Cipher(const char *name) {
    CryptoCipher *cipher;
    EXPECT_EQ(0u, CryptoCipher_FromString(name, &cipher)) << name;
    return cipher;
}

/* The keys that many tests use, made once. */
CryptoKey *Shared(const char *name) {
    static const CryptoKeyPtr rsa = NewKey("RSA-1024");
    static const CryptoKeyPtr dsa = NewKey("DSA-1024");
    return std::string(name) == "RSA-1024" ? rsa.get() : dsa.get();
}

CryptoKeyPtr PublicOf(CryptoKey *key) {
    auto publicKey = Owned<CryptoKeyPtr>(CryptoKey_GetPublicKey, key);
    EXPECT_FALSE(CryptoKey_HasPrivateKey(publicKey.get()));
    return publicKey;
}

Result Encrypt(CryptoKey *key, CryptoRSAPadding padding, const Bytes &in) {
    return Made(CryptoKey_PKEncrypt, key, padding, in.data(), in.size());
}

Result Decrypt(CryptoKey *key, CryptoRSAPadding padding, const Bytes &in, gsize *inSize) {
    return Made(CryptoKey_PKDecrypt, key, padding, in.data(), inSize);
}

/* Runs a shell command in the folder; its exit status. */
int RunIn(const TemporaryFolder &folder, const std::string &command) {
    return system(("cd '" + folder.Path() + "' && { " + command + "; } >/dev/null 2>&1").c_str());
}

TEST(CryptoPublicKey, GeneratedKeysAreReadBackInAllForms) {
    for (const char *name : {"RSA-512", "RSA-1024", "RSA-2048", "DSA-1024"}) {
        const CryptoKeyPtr key = NewKey(name);
        EXPECT_TRUE(CryptoKey_HasPrivateKey(key.get()));
        gpointer native;
        EXPECT_EQ(0u, CryptoKey_GetNative(key.get(), &native));
        const CryptoKeyPtr publicKey = PublicOf(key.get());
        for (CryptoKey *each : {key.get(), publicKey.get()}) {
            for (const char *password : {static_cast<const char *>(nullptr), "", "pass word"}) {
                const std::string text = Export(each, password);
                const std::string family(name, 3);
                const std::string label = each != key.get() ? family + " PUBLIC"
                                          : password        ? "ENCRYPTED PRIVATE"
                                                            : "PRIVATE";
                EXPECT_TRUE(text.starts_with("-----BEGIN " + label + " KEY-----\n")) << text;
                CryptoKeyPtr again;
                EXPECT_EQ(0u, Import(text, password, &again)) << text;
                EXPECT_EQ(Cipher(name), CryptoKey_GetCipher(again.get()));
                EXPECT_EQ(Export(each), Export(again.get()));
                if (password && *password && each == key.get()) {
                    EXPECT_EQ(1u, Import(text, "wrong", &again));
                    EXPECT_EQ(1u, Import(text, nullptr, &again));
                    EXPECT_EQ(nullptr, again);
                }
            }
        }
    }
}

TEST(CryptoPublicKey, SignaturesOfBothFamilies) {
    for (const char *name : {"RSA-1024", "DSA-1024"}) {
        const CryptoKeyPtr publicKey = PublicOf(Shared(name));
        for (CryptoHash *hash : {CryptoHash_SHA_1, CryptoHash_SHA_256}) {
            Bytes sig = Made(CryptoKey_Sign, Shared(name), hash, "text", 4).bytes;
            const auto verify = [&](const char *text, const void *data, gsize size) {
                return CryptoKey_Verify(publicKey.get(), hash, text, 4, data, size);
            };
            EXPECT_EQ(0u, verify("text", sig.data(), sig.size()));
            EXPECT_EQ(1u, verify("texT", sig.data(), sig.size()));
            EXPECT_EQ(1u, verify("text", sig.data(), sig.size() - 1));
            EXPECT_EQ(1u, verify("text", nullptr, 0));
            EXPECT_EQ(1u, verify("text", sig.data(), 0x80000000));
            sig[sig.size() / 2] ^= 1;
            EXPECT_EQ(1u, verify("text", sig.data(), sig.size()));
        }
        EXPECT_EQ(0u, CryptoKey_Sign(Shared(name), CryptoHash_SHA_1, "t", 1, nullptr, nullptr));
        EXPECT_EQ(4u, Made(CryptoKey_Sign, publicKey.get(), CryptoHash_SHA_1, "t", 1).error);
    }
}

TEST(CryptoPublicKey, EncryptsUpToOneByteLessThanFits) {
    const CryptoKeyPtr key = NewKey("RSA-2048");
    const std::tuple<CryptoRSAPadding, gsize> rows[] = {{CRYPTO_RSA_PADDING_PKCS1, 244},
                                                        {CRYPTO_RSA_PADDING_OAEP, 214},
                                                        {CRYPTO_RSA_PADDING_DEFAULT, 214}};
    for (const auto &[padding, most] : rows) {
        const Bytes plain = SomeBytes(most);
        Bytes sealed = Encrypt(key.get(), padding, plain).bytes;
        EXPECT_EQ(256u, sealed.size());
        EXPECT_EQ(3u, Encrypt(key.get(), padding, SomeBytes(most + 1)).error);
        sealed.resize(300);
        gsize size = 300;
        EXPECT_EQ(plain, Decrypt(key.get(), padding, sealed, &size).bytes);
        EXPECT_EQ(256u, size);
        sealed[9] ^= 1;
        EXPECT_EQ(1u, Decrypt(key.get(), CRYPTO_RSA_PADDING_OAEP, sealed, &size).error);
        size = 255;
        EXPECT_EQ(3u, Decrypt(key.get(), padding, sealed, &size).error);
    }
    guint8 *none;
    gsize noneSize;
    EXPECT_EQ(0u, CryptoKey_PKEncrypt(key.get(), CRYPTO_RSA_PADDING_OAEP, "", 0, &none, &noneSize));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(4u, Encrypt(Shared("DSA-1024"), CRYPTO_RSA_PADDING_OAEP, {1}).error);
    EXPECT_DEATH(Encrypt(key.get(), static_cast<CryptoRSAPadding>(3), {1}), "NOT_REACHED ");
}

TEST(CryptoPublicKey, SealedRecordsOpenWithThePrivateKeyOnly) {
    const CryptoKeyPtr publicKey = PublicOf(Shared("RSA-1024"));
    const Bytes plain = SomeBytes(1000);
    Bytes record = Made(CryptoKey_EncryptWithMAC, publicKey.get(), CryptoKeyedHash_HMAC_SHA_256,
                        plain.data(), plain.size())
                       .bytes;
    ASSERT_EQ(128u + 16 + 1008 + 32, record.size());
    const auto open = [&](CryptoKey *key, gsize cut) {
        const Result opened =
            Made(CryptoKey_DecryptWithMAC, key, CryptoKeyedHash_HMAC_SHA_256, record.data(), cut);
        return opened.error == 0 ? opened.bytes : Bytes{static_cast<guint8>(opened.error)};
    };
    EXPECT_EQ(plain, open(Shared("RSA-1024"), record.size()));
    EXPECT_EQ(Bytes{4}, open(publicKey.get(), record.size()));
    EXPECT_EQ(Bytes{3}, open(Shared("RSA-1024"), 127));
    EXPECT_EQ(Bytes{1}, open(Shared("RSA-1024"), 128));
    record[0] ^= 1;
    EXPECT_EQ(Bytes{1}, open(Shared("RSA-1024"), record.size()));
    EXPECT_EQ(
        4u, Made(CryptoKey_EncryptWithMAC, Shared("DSA-1024"), CryptoKeyedHash_HMAC_SHA_256, "x", 1)
                .error);
}

/* Another program writes what we read, and reads what we write. */
TEST(CryptoPublicKey, OpenSSLsProgramAgrees) {
    const TemporaryFolder folder;
    const char *makers[] = {
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out key.pem",
        "openssl genrsa -traditional -out key.pem 2048",
        "openssl genrsa -traditional -aes128 -passout pass:secret -out key.pem 1024",
        "openssl dsaparam -genkey -out key.pem 1024",
        "openssl genpkey -algorithm RSA -aes256 -pass pass:secret -out key.pem",
    };
    for (const char *maker : makers) {
        ASSERT_EQ(0, RunIn(folder, maker)) << maker;
        CryptoKeyPtr key;
        ASSERT_EQ(0u, Import(folder.Read("key.pem"), "secret", &key)) << maker;
        const bool isRsa = strstr(maker, "dsaparam") == nullptr;

        folder.Write("ours.pem", Export(key.get(), "secret"));
        EXPECT_EQ(0, RunIn(folder, "openssl pkey -in ours.pem -passin pass:secret -out plain.pem"));
        EXPECT_EQ(Export(key.get()), folder.Read("plain.pem")) << maker;

        std::string publicText = Export(PublicOf(key.get()).get());
        if (!isRsa) { // that label is known to nobody else
            for (size_t at; (at = publicText.find("DSA PUBLIC")) != std::string::npos;)
                publicText.erase(at, 4);
        }
        folder.Write("public.pem", publicText);
        folder.Write("text", "some text");
        folder.Write("sig",
                     Made(CryptoKey_Sign, key.get(), CryptoHash_SHA_256, "some text", 9).Text());
        const std::string form = isRsa ? "openssl rsa -RSAPublicKey_in -in public.pem -pubout "
                                         "-out spki.pem"
                                       : "cp public.pem spki.pem";
        EXPECT_EQ(0,
                  RunIn(folder, form + " && openssl dgst -sha256 -verify spki.pem -signature sig "
                                       "text"))
            << maker;
    }
    ASSERT_EQ(0, RunIn(folder, "openssl genrsa -out key.pem 1024 && "
                               "openssl rsa -in key.pem -RSAPublicKey_out -out public.pem"));
    CryptoKeyPtr publicKey;
    EXPECT_EQ(0u, Import(folder.Read("public.pem"), nullptr, &publicKey));
    EXPECT_FALSE(CryptoKey_HasPrivateKey(publicKey.get()));
}

TEST(CryptoPublicKey, OtherPemTextsAreRefused) {
    const TemporaryFolder folder;
    const std::pair<const char *, CryptoError> makers[] = {
        {"openssl genrsa -out key.pem 3072", 2},
        {"openssl genrsa -out key.pem 1536", 2},
        {"openssl dsaparam -genkey -out key.pem 2048", 2},
        {"openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out key.pem", 1},
        {"openssl genpkey -algorithm ED25519 -out key.pem", 1},
        {"openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=x -keyout other -out key.pem", 1},
        {"openssl rsa -in other -pubout -out key.pem", 1},
    };
    for (const auto &[maker, error] : makers) {
        ASSERT_EQ(0, RunIn(folder, maker)) << maker;
        CryptoKeyPtr key;
        EXPECT_EQ(error, Import(folder.Read("key.pem"), nullptr, &key)) << maker;
        EXPECT_EQ(nullptr, key);
    }
    /* the raw bytes of a key are never read with a pass phrase, and nobody is asked for one */
    const std::string encrypted = Export(Shared("RSA-1024"), "");
    auto *key = reinterpret_cast<CryptoKey *>(1);
    EXPECT_EQ(1u, CryptoKey_Create(Cipher("RSA-1024"), encrypted.data(), encrypted.size(), &key));
    EXPECT_EQ(nullptr, key);
}

TEST(CryptoPublicKey, CutPemTextsAreRefused) {
    for (const std::string &text :
         {Export(Shared("RSA-1024")), Export(PublicOf(Shared("DSA-1024")).get())}) {
        const size_t end = text.rfind("-----END");
        for (size_t size = 0; size < end; size += 29) {
            CryptoKeyPtr key;
            EXPECT_EQ(1u, Import(text.substr(0, size), nullptr, &key)) << size;
        }
    }
}

/* Parameters of an encrypted key, by their numbers; the data is of no importance. */
std::string Pem(const std::string &derHex, const std::string &label = "ENCRYPTED PRIVATE KEY",
                const std::string &header = "") {
    const Bytes der = FromHex(derHex);
    char *base64 = g_base64_encode(der.data(), der.size());
    std::string text =
        "-----BEGIN " + label + "-----\n" + header + base64 + "\n-----END " + label + "-----\n";
    g_free(base64);
    return text;
}

TEST(CryptoPublicKey, KeysThatTakeHoursToDecryptAreRefused) {
    const std::string pbkdf2 = "06092a864886f70d01050c"; /* OID */
    const std::string scrypt = "06092b06010401da47040b";
    const std::tuple<std::string, bool> rows[] = {
        {Pem("301a3016" + pbkdf2 + "30090401aa0204009896800400"), true},
        {Pem("301a3016" + pbkdf2 + "30090401aa0204009896810400"), false},
        {Pem("301a3016" + pbkdf2 + "30090401aa02047fffffff0400"), false},
        {Pem("301b3017" + pbkdf2 + "300a0401aa020501000000000400"), false},
        {Pem("30803016" + pbkdf2 + "30090401aa0204009896800400"), false},
        {Pem("30193016" + pbkdf2 + "30090401aa02040098968004"), false},
        {Pem("301f301b" + scrypt + "300e0401aa02024000020108020240000400"), false},
        {Pem("301e301a" + scrypt + "300d0401aa020240000201080201010400"), true},
        {Pem("301a3016" + pbkdf2 + "30090401aa02047fffffff0400", "OTHER"),
         true}, // no label of a private key
        {Pem("0400", "OTHER", "Proc-Type: 4,ENCRYPTED\n\n"), true},
        {Pem("0400", "X PRIVATE KEY", "Proc-Type: 4,ENCRYPTED\n\n"), false},
        {Pem("0400", "ENCRYPTED PRIVATE KEY", "MAQwAAQA\n\n"), false}, // what OpenSSL ignores
        {Pem("0400", "ENCRYPTED PRIVATE KEY", "\n"), false},
        {Pem("0400", "PRIVATE KEY", std::string("\0\n", 2)), false},
        {Pem(ToHex(Bytes(3000)), "PRIVATE KEY"), true},
        {Pem(ToHex(Bytes(3100)), "PRIVATE KEY"),
         false}, // a DSA key so long takes a second, a longer one hours
        {Pem(ToHex(Bytes(3100)), "PUBLIC KEY"), true},
        {Pem("0400", "RSA PRIVATE KEY", "Proc-Type: 4,ENCRYPTED\n\n"), true},
        {Pem("0400"), false},
        {Pem("301a3016" + pbkdf2 + "30090401aa0204009896800400", "ENCRYPTED PRIVATE KEY",
             "a: b\n\n"),
         false},
        {Pem("0400", "PRIVATE KEY") + Pem("301a3016" + pbkdf2 + "30090401aa02047fffffff0400"),
         false},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----", false},
        {"-----BEGIN ", true},
        {"", true},
    };
    for (const auto &[pem, isBearable] : rows)
        EXPECT_EQ(isBearable, CryptoPemCost_IsBearable(pem)) << pem;
    std::string deep;
    for (int i = 0; i < 10; i++)
        deep = "30" + ToHex(Bytes{static_cast<guint8>(deep.size() / 2)}) + deep;
    const std::string whole = deep + "0400";
    EXPECT_FALSE(CryptoPemCost_IsBearable(
        Pem("30" + ToHex(Bytes{static_cast<guint8>(whole.size() / 2)}) + whole)));

    std::string many;
    for (int i = 0; i < 100000; i++)
        many += "-----BEGIN x-----\n";
    EXPECT_TRUE(CryptoPemCost_IsBearable(many)) << "and in time";

    LogRing_Clear();
    CryptoKeyPtr key;
    EXPECT_EQ(1u, Import(std::get<0>(rows[1]), "x", &key));
    EXPECT_EQ(1u, CountInLog("I CryptoRSA_Import: reading a private key of the text would take too "
                             "long\n"));
    EXPECT_TRUE(CryptoPemCost_IsBearable(Export(Shared("RSA-1024"), "x"))) << "OpenSSL's own";
}

} // namespace
