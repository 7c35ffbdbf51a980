/*
 * cryptoPemCost.h -- what it would cost to read the private keys of a PEM text
 *
 *   -----BEGIN ENCRYPTED PRIVATE KEY-----      SEQUENCE {
 *   MIIFHzBJBgkqhkiG9w0BBQ0wPDAbBgkq...            SEQUENCE { OID, parameters: salt, rounds, ... }
 *   -----END ENCRYPTED PRIVATE KEY-----            OCTET STRING }
 *
 * The text itself says how many rounds of key derivation it needs, and OpenSSL makes them all: a text of 300 bytes
 * could keep it busy for hours. The parameters are therefore read before OpenSSL gets the text. A private key of more than
 * 4,096 characters is refused, too: OpenSSL computes the public number of a DSA key, which takes hours for a long one.
 *
 * Threads: stateless; may be called from any thread.
 */
#pragma once

#include <string_view>

/* FALSE if a key of the text needs more than kMaxStoredRounds, or if that cannot be determined. */
bool CryptoPemCost_IsBearable(std::string_view pem);
