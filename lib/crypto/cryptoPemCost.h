/*
 * cryptoPemCost.h -- what it would cost to decrypt the private keys of a PEM text
 *
 *   -----BEGIN ENCRYPTED PRIVATE KEY-----      SEQUENCE {
 *   MIIFHzBJBgkqhkiG9w0BBQ0wPDAbBgkq...            SEQUENCE { OID, parameters: salt, rounds, ... }
 *   -----END ENCRYPTED PRIVATE KEY-----            OCTET STRING }
 *
 * The text itself says how many rounds of key derivation it needs, and OpenSSL makes them all: a text of 300 bytes
 * could keep it busy for hours. The parameters are therefore read before OpenSSL gets the text.
 *
 * Threads: stateless; may be called from any thread.
 */
#pragma once

#include <string_view>

/* FALSE if a key of the text needs more than kMaxStoredRounds, or if that cannot be determined. */
bool CryptoPemCost_IsBearable(std::string_view pem);
