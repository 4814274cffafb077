#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/FileSystem.h"
#include "platform/ObjectRegistry.h"

namespace trellybridge::platform {
namespace {

constexpr long kDefaultConnectMs = 10000;
constexpr long kDefaultTimeoutMs = 30000;
constexpr std::size_t kDefaultMaxBytes = std::size_t{1024} * 1024;
// A peer that sends less than this many bytes a second for kLowSpeedSeconds is given up.
constexpr long kLowSpeedBytes = 16;
constexpr long kLowSpeedSeconds = 5;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The most a certificate, key or authority file may hold; a passphrase file holds less.
constexpr std::size_t kMaxCredentialBytes = std::size_t{1024} * 1024;
constexpr std::size_t kMaxPassphraseBytes = 4096;

// The certificate files, read as every file from outside is read (regular, bounded) and
// handed to libcurl as memory: it never opens a path of its own, so a FIFO or device
// named by a variable cannot hold the call, and what is used is what was checked.
struct Credentials {
    std::string authority, certificate, key, passphrase;
    bool pkcs12 = false;
    bool passphraseGiven = false;
};

// The file `variable` names, or why it cannot be used.
std::string readCredential(const char* variable, std::size_t limit, std::string& content,
                           fs::RegularFileRead* read = nullptr) {
    std::string path = environment(variable);
    fs::RegularFileRead file = fs::readRegularFile(path, limit);
    if (!file) return std::string(variable) + " " + path + ": " + file.reason;
    content = std::move(*file.content);
    if (read) *read = std::move(file);
    return {};
}

// A PEM key under a passphrase; OpenSSL would ask for it on the terminal.
bool encryptedKey(const std::string& pem) {
    return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
           pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

// Reads what the call presents and trusts; empty text, or why the call cannot be made.
std::string readCredentials(bool sendCertificate, Credentials& c) {
    if (!environment("TRELLYBRIDGE_CA_FILE").empty())
        if (std::string problem =
                readCredential("TRELLYBRIDGE_CA_FILE", kMaxCredentialBytes, c.authority);
            !problem.empty())
            return problem;
    if (!sendCertificate || environment("TRELLYBRIDGE_CLIENT_CERT").empty()) return {};
    if (std::string problem =
            readCredential("TRELLYBRIDGE_CLIENT_CERT", kMaxCredentialBytes, c.certificate);
        !problem.empty())
        return problem;
    // A certificate file that holds no PEM armour is taken for PKCS#12.
    c.pkcs12 = c.certificate.find("-----BEGIN") == std::string::npos;
    if (!environment("TRELLYBRIDGE_CLIENT_KEY").empty())
        if (std::string problem =
                readCredential("TRELLYBRIDGE_CLIENT_KEY", kMaxCredentialBytes, c.key);
            !problem.empty())
            return problem;
    if (!environment("TRELLYBRIDGE_CLIENT_KEY_PASSWORD_FILE").empty()) {
        fs::RegularFileRead file;
        if (std::string problem = readCredential("TRELLYBRIDGE_CLIENT_KEY_PASSWORD_FILE",
                                                 kMaxPassphraseBytes, c.passphrase, &file);
            !problem.empty())
            return problem;
        if (!file.ownedByUser || (file.mode & 077) != 0)
            return "TRELLYBRIDGE_CLIENT_KEY_PASSWORD_FILE " +
                   environment("TRELLYBRIDGE_CLIENT_KEY_PASSWORD_FILE") +
                   " must belong to this user and be readable by no one else (mode 0600)";
        c.passphrase = c.passphrase.substr(0, c.passphrase.find_first_of("\r\n"));
        c.passphraseGiven = true;
    }
    if (!c.passphraseGiven && encryptedKey(c.key.empty() ? c.certificate : c.key))
        return "the client key is encrypted: TRELLYBRIDGE_CLIENT_KEY_PASSWORD_FILE may name a "
               "file (mode 0600) holding its passphrase";
    return {};
}

curl_blob blobOf(std::string& bytes) {
    return {bytes.data(), bytes.size(), CURL_BLOB_NOCOPY};
}

struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
    bool certificateSent = false;
};

extern "C" size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->limit) {
        transfer->tooLarge = true;
        return 0;  // libcurl ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
};

class HttpClientObject : public Dispatchable {
public:
    const DispatchTable& dispatchTable() const override {
        static const DispatchTable table = DispatchTable()
                                               .property("ConnectionTimeout")
                                               .property("ForceReload")
                                               .property("SendClientCertificate")
                                               .property("Timeout")
                                               .property("MaxResponseBytes")
                                               .method("Retrieve");
        return table;
    }

    InvokeStatus invoke(const Member& member, std::span<const Variant> arguments,
                        Variant& result) override {
        if (member.name == "Retrieve") {
            if (arguments.empty() || arguments.size() > 5) return InvokeStatus::BadArgumentCount;
            auto text = [&arguments](size_t i) {
                return i < arguments.size() ? arguments[i].toText() : std::string();
            };
            return retrieve(text(0), text(2), text(3), text(4), result);
        }
        Variant* property = nullptr;
        if (member.name == "ConnectionTimeout") property = &connectionTimeout_;
        if (member.name == "ForceReload") property = &forceReload_;
        if (member.name == "SendClientCertificate") property = &sendCertificate_;
        if (member.name == "Timeout") property = &timeout_;
        if (member.name == "MaxResponseBytes") property = &maxBytes_;
        if (!property) return InvokeStatus::UnknownMember;
        if (member.kind == MemberKind::Get) {
            if (!arguments.empty()) return InvokeStatus::BadArgumentCount;
            result = *property;
            return InvokeStatus::Ok;
        }
        if (arguments.size() != 1) return InvokeStatus::BadArgumentCount;
        *property = arguments[0];
        return InvokeStatus::Ok;
    }

private:
    static long milliseconds(const Variant& value, long fallback) {
        auto ms = value.toWholeNumber();
        return ms && *ms > 0 && *ms <= 24L * 3600 * 1000 ? static_cast<long>(*ms) : fallback;
    }

    InvokeStatus retrieve(const std::string& address, const std::string& data,
                          const std::string& user, const std::string& password, Variant& result) {
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        EasyHandle easy;
        if (!easy.handle) return raise(http_error::kUndetermined, "the HTTP client cannot start");
        CURL* h = easy.handle;
        char errorText[CURL_ERROR_SIZE] = {};
        Transfer transfer;
        auto limit = maxBytes_.toWholeNumber();
        transfer.limit = limit && *limit > 0 ? static_cast<std::size_t>(*limit) : kDefaultMaxBytes;

        long timeoutMs = milliseconds(timeout_, kDefaultTimeoutMs);
        long connectMs = std::min(milliseconds(connectionTimeout_, kDefaultConnectMs), timeoutMs);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_URL, address.c_str());
        // Only https: anything else (http, file, ...) would send the identifier in clear
        // or read a local file as if the service had answered.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        Credentials credentials;
        if (std::string problem = readCredentials(sendCertificate_.isTrue(), credentials);
            !problem.empty())
            return raise(http_error::kUndetermined, problem);
        curl_blob authority = blobOf(credentials.authority);
        curl_blob certificate = blobOf(credentials.certificate);
        curl_blob key = blobOf(credentials.key);
        if (!credentials.authority.empty()) curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &authority);
        if (!credentials.certificate.empty()) {
            transfer.certificateSent = true;
            curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &certificate);
            curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, credentials.pkcs12 ? "P12" : "PEM");
            if (!credentials.key.empty()) {
                curl_easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key);
                curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
            }
            // Always a passphrase, empty when none is given: without one OpenSSL would
            // ask on the terminal and wait there.
            curl_easy_setopt(h, CURLOPT_KEYPASSWD, credentials.passphrase.c_str());
        }
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, data.c_str());
        if (!user.empty()) {
            curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
        }
        if (forceReload_.isTrue()) {
            easy.headers = curl_slist_append(easy.headers, "Cache-Control: no-cache");
            easy.headers = curl_slist_append(easy.headers, "Pragma: no-cache");
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
        }
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

        CURLcode code = curl_easy_perform(h);
        if (code != CURLE_OK) return failure(code, errorText, transfer);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            char* destination = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &destination);
            std::string said =
                "the web service redirected (HTTP status " + std::to_string(status) + ")";
            if (!destination) return raise(http_error::kRedirectWithoutDestination, said);
            return raise(http_error::kRedirectWithDestination,
                         said + " to " + std::string(destination) + "; redirects are not followed");
        }
        if (status < 200 || status > 299)
            return raise(http_error::kUndetermined,
                         "the web service answered HTTP status " + std::to_string(status));
        result = std::move(transfer.body);
        return InvokeStatus::Ok;
    }

    InvokeStatus failure(CURLcode code, const char* errorText, const Transfer& transfer) {
        std::string text = curl_easy_strerror(code);
        if (*errorText) text += ": " + std::string(errorText);
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT: return raise(http_error::kTimedOut, text);
            case CURLE_URL_MALFORMAT:
            case CURLE_UNSUPPORTED_PROTOCOL: return raise(http_error::kBadAddress, text);
            case CURLE_WRITE_ERROR:
            case CURLE_FILESIZE_EXCEEDED:
                if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
                    return raise(
                        http_error::kUndetermined,
                        "the answer is larger than " + std::to_string(transfer.limit) + " bytes");
                return raise(http_error::kUndetermined, text);
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_GOT_NOTHING:
                // A server that wants a client certificate ends the handshake, or (TLS 1.3)
                // the first read after it, with whatever the socket said last.
                if (text.find("certificate required") != std::string::npos ||
                    (!transfer.certificateSent && (text.find("getpeername") != std::string::npos ||
                                                   text.find("alert") != std::string::npos)))
                    text = "the server asked for a client certificate" +
                           std::string(transfer.certificateSent
                                           ? ""
                                           : " and none was sent (TRELLYBRIDGE_CLIENT_CERT)") +
                           ": " + text;
                return raise(http_error::kUndetermined, text);
            default:
                // Connection and TLS failures alike: a rejected certificate surfaces as
                // one code or another depending on where the handshake broke.
                return raise(http_error::kUndetermined, text);
        }
    }

    Variant connectionTimeout_ = kDefaultConnectMs;
    Variant forceReload_ = false;
    Variant sendCertificate_ = false;
    Variant timeout_ = kDefaultTimeoutMs;
    Variant maxBytes_ = static_cast<long long>(kDefaultMaxBytes);
};

}  // namespace

void registerHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] {
        ObjectRegistry& registry = ObjectRegistry::instance();
        if (!registry.has(kHttpClientProgId))
            registry.add(kHttpClientProgId, [] { return std::make_shared<HttpClientObject>(); });
    });
}

}  // namespace trellybridge::platform
