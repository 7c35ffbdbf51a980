// https: the simulator's own part, with a certificate made for these tests alone.
#include <gtest/gtest.h>

#include "tests/tools/simulator/soapClient.h"

using simulator::Options;
using simulator::Simulator;

namespace {

constexpr char kCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                "MIIBjzCCATagAwIBAgIUQUxtTRysNY3At2b2jeVqqqAsQF0wCgYIKoZIzj0EAwIw\n"
                                "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTEyMjIzMDAxNVoYDzIxMjYxMDI5\n"
                                "MjMwMDE1WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
                                "PQMBBwNCAAS7iJ4SZ7XhV7ctScPb41DzfVTqlcZDSsfygQDnpQubn608kjqAnEr8\n"
                                "BMKoWseXBkFh81rKf9Fdcc9Psf3C48Z+o2QwYjAdBgNVHQ4EFgQUVRYGbYqocxmf\n"
                                "rMw1CkXe8sdwogIwHwYDVR0jBBgwFoAUVRYGbYqocxmfrMw1CkXe8sdwogIwDwYD\n"
                                "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC\n"
                                "IFSRICL+xzAzcSpQaZsP8IaxLSKOGV+wo3/pYMOHJBg8AiA3e/c+q/Be/6im1n64\n"
                                "38hTEBk5PgA71AayuPVXtZTMGQ==\n"
                                "-----END CERTIFICATE-----\n";

constexpr char kPrivateKey[] = "-----BEGIN PRIVATE KEY-----\n"
                               "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgFXQvnHDI9IZjJjEn\n"
                               "gBz0n54dt3QIBeYmsE/mEeXSUYGhRANCAAS7iJ4SZ7XhV7ctScPb41DzfVTqlcZD\n"
                               "SsfygQDnpQubn608kjqAnEr8BMKoWseXBkFh81rKf9Fdcc9Psf3C48Z+\n"
                               "-----END PRIVATE KEY-----\n";

Options Secured() {
    Options options;
    options.machines = 1;
    options.certificate = kCertificate;
    options.privateKey = kPrivateKey;
    return options;
}

TEST(Tls, CallsAndLongPollsGoOverHttps) {
    Simulator server(Secured());
    server.RunInThread();
    EXPECT_TRUE(server.Url().starts_with("https://"));
    SoapClient client(server.Url());
    EXPECT_EQ(200, client.Login().status);
    auto waiting = std::async(std::launch::async, [&] { return client.Collect("WaitForUpdates"); });
    ASSERT_TRUE(Eventually([&] { return server.NumWaiting() == 1; }));
    server.ExpireSessions();
    EXPECT_EQ("NotAuthenticated", waiting.get().Fault());
}

TEST(Tls, PlainHttpGetsNoAnswer) {
    Simulator server(Secured());
    server.RunInThread();
    SoapClient client("http" + server.Url().substr(5));
    EXPECT_NE(CURLE_OK, client.Login().error);
    SoapClient secured(server.Url());
    EXPECT_EQ(200, secured.Login().status) << "it lives on";
}

TEST(Tls, ABadCertificateDoesNotStart) {
    Options options = Secured();
    options.certificate = "none";
    Simulator server(options);
    EXPECT_THROW(server.Start(), std::runtime_error);
}

} // namespace
