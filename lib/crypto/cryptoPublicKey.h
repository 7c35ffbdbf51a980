/*
 * cryptoPublicKey.h -- what keys of RSA and DSA have in common: PEM texts, generating, importing, signing
 *
 *   private   -----BEGIN PRIVATE KEY-----         PKCS#8, not encrypted
 *   public    -----BEGIN RSA PUBLIC KEY-----      or DSA PUBLIC KEY
 *
 * CryptoKey.keyData is such a text, CryptoKey.native OpenSSL's object of it. The operations of a cipher's row are calls
 * of these functions with the family's record.
 *
 * Ownership: as cryptoInt.h says for the operations of rows.
 * Errors:    codes of cryptoError.h. A step of OpenSSL that fails is logged with OpenSSL's code, and OpenSSL's list of
 *            errors is then cleared.
 * Threads:   any; the families are constants.
 */
#pragma once

#include "lib/crypto/cryptoInt.h"
#include "lib/ssl/sslThunks.h"

struct CryptoPublicKeyFamily {
    const char *name; /* "RSA": begins the names of ciphers and, behind "Crypto", of functions */
    const char *readPublicFunction; /* of OpenSSL, for the log */
    std::span<const int> bits;      /* the sizes of keys that there are ciphers for */

    gpointer (*readPrivate)(BIO *bio, SSLPassphraseFn passphrase, void *data);
    gpointer (*readPublic)(BIO *bio, SSLPassphraseFn passphrase, void *data);
    int (*writePublic)(BIO *bio, gpointer native);
    int (*setKey)(EVP_PKEY *key, gpointer native);
    gpointer (*generate)(int bits);
    void (*freeNative)(gpointer native);
    int (*getBits)(gpointer native);
    int (*getSignatureSize)(gpointer native);
    int (*sign)(int nid, const guint8 *digest, guint digestSize, guint8 *sig, guint *sigSize,
                gpointer native);
    int (*verify)(int nid, const guint8 *digest, guint digestSize, const guint8 *sig, guint sigSize,
                  gpointer native);
};

CryptoError CryptoPublicKey_Init(const CryptoPublicKeyFamily &family, CryptoKey *key);
CryptoError CryptoPublicKey_Generate(const CryptoPublicKeyFamily &family, CryptoCipher *cipher,
                                     guint8 **data, gsize *size);
CryptoError CryptoPublicKey_GetPublic(const CryptoPublicKeyFamily &family, CryptoKey *key,
                                      guint8 **data, gsize *size);
CryptoError CryptoPublicKey_Sign(const CryptoPublicKeyFamily &family, CryptoKey *key,
                                 CryptoHash *hash, const guint8 *digest, gsize digestSize,
                                 guint8 **sig, gsize *sigSize);
CryptoError CryptoPublicKey_Verify(const CryptoPublicKeyFamily &family, CryptoKey *key,
                                   CryptoHash *hash, const guint8 *digest, gsize digestSize,
                                   const guint8 *sig, gsize sigSize);
CryptoError CryptoPublicKey_Import(const CryptoPublicKeyFamily &family, const char *text,
                                   gsize size, const char *password, CryptoKey **key);
CryptoError CryptoPublicKey_Export(const CryptoPublicKeyFamily &family, CryptoKey *key,
                                   const char *password, char **text, gsize *size);
CryptoError CryptoPublicKey_GetNative(CryptoKey *key, gpointer *native);

/* Logs that a step of an operation failed ("BIO_new failed"), and clears OpenSSL's list of errors. */
void CryptoPublicKey_LogFailure(const CryptoPublicKeyFamily &family, const char *operation,
                                const char *step);
