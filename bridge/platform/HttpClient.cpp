#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
    bool certificateRequested = false;
};

// Only libcurl's own trace lines are read (never the data): the TLS trace names the
// server's certificate request, which a send failing on the closed socket would hide.
extern "C" int watchHandshake(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type == CURLINFO_TEXT &&
        std::string_view(data, size).find("Request CERT") != std::string_view::npos)
        static_cast<Transfer*>(user)->certificateRequested = true;
    return 0;
}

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

// libcurl, loaded with the first call: a program that never calls the web service (the
// command fetching over TCP/IP) starts without it and the thirty libraries it brings.
// Found as the dynamic linker finds the libraries a program links.
struct Curl {
    decltype(&::curl_easy_init) init = nullptr;
    decltype(&::curl_easy_setopt) setopt = nullptr;
    decltype(&::curl_easy_perform) perform = nullptr;
    decltype(&::curl_easy_getinfo) getinfo = nullptr;
    decltype(&::curl_easy_strerror) strerror = nullptr;
    decltype(&::curl_easy_cleanup) cleanup = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    std::string missing;  // why it could not be loaded
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const Curl& curl() {
    static const Curl loaded = [] {
        Curl c;
        // Never unloaded: libcurl and the TLS library keep state for the whole process.
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        decltype(&::curl_global_init) globalInit = nullptr;
        if (!library || !resolve(library, "curl_global_init", globalInit) ||
            !resolve(library, "curl_easy_init", c.init) ||
            !resolve(library, "curl_easy_setopt", c.setopt) ||
            !resolve(library, "curl_easy_perform", c.perform) ||
            !resolve(library, "curl_easy_getinfo", c.getinfo) ||
            !resolve(library, "curl_easy_strerror", c.strerror) ||
            !resolve(library, "curl_easy_cleanup", c.cleanup) ||
            !resolve(library, "curl_slist_append", c.slistAppend) ||
            !resolve(library, "curl_slist_free_all", c.slistFreeAll)) {
            const char* said = ::dlerror();
            c.missing = "the web service needs libcurl (" +
                        std::string(said ? said : "libcurl.so.4 is incomplete") + ")";
            return c;
        }
        globalInit(CURL_GLOBAL_DEFAULT);
        return c;
    }();
    return loaded;
}

struct EasyHandle {
    explicit EasyHandle(const Curl& api) : api(api), handle(api.init()) {}
    ~EasyHandle() {
        api.slistFreeAll(headers);
        api.cleanup(handle);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    const Curl& api;
    CURL* handle;
    curl_slist* headers = nullptr;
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
                                               .property("LocalFailure")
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
        if (member.name == "LocalFailure") {
            if (member.kind != MemberKind::Get || !arguments.empty())
                return InvokeStatus::NotImplemented;
            result = localFailure_;
            return InvokeStatus::Ok;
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
        localFailure_ = false;
        const Curl& api = curl();
        if (!api.missing.empty()) return raise(http_error::kUndetermined, api.missing);
        EasyHandle easy(api);
        if (!easy.handle) return raise(http_error::kUndetermined, "the HTTP client cannot start");
        CURL* h = easy.handle;
        char errorText[CURL_ERROR_SIZE] = {};
        Transfer transfer;
        auto limit = maxBytes_.toWholeNumber();
        transfer.limit = limit && *limit > 0 ? static_cast<std::size_t>(*limit) : kDefaultMaxBytes;

        long timeoutMs = milliseconds(timeout_, kDefaultTimeoutMs);
        long connectMs = std::min(milliseconds(connectionTimeout_, kDefaultConnectMs), timeoutMs);
        api.setopt(h, CURLOPT_ERRORBUFFER, errorText);
        api.setopt(h, CURLOPT_URL, address.c_str());
        // Only https: anything else (http, file, ...) would send the identifier in clear
        // or read a local file as if the service had answered.
        api.setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        api.setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        api.setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        api.setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        api.setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        Credentials credentials;
        if (std::string problem = readCredentials(sendCertificate_.isTrue(), credentials);
            !problem.empty())
            return raiseLocal(problem);
        curl_blob authority = blobOf(credentials.authority);
        curl_blob certificate = blobOf(credentials.certificate);
        curl_blob key = blobOf(credentials.key);
        if (!credentials.authority.empty()) api.setopt(h, CURLOPT_CAINFO_BLOB, &authority);
        if (!credentials.certificate.empty()) {
            transfer.certificateSent = true;
            api.setopt(h, CURLOPT_SSLCERT_BLOB, &certificate);
            api.setopt(h, CURLOPT_SSLCERTTYPE, credentials.pkcs12 ? "P12" : "PEM");
            if (!credentials.key.empty()) {
                api.setopt(h, CURLOPT_SSLKEY_BLOB, &key);
                api.setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
            }
            // Always a passphrase, empty when none is given: without one OpenSSL would
            // ask on the terminal and wait there.
            api.setopt(h, CURLOPT_KEYPASSWD, credentials.passphrase.c_str());
        }
        api.setopt(h, CURLOPT_NOSIGNAL, 1L);
        api.setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
        api.setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
        api.setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
        api.setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
        api.setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
        api.setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        api.setopt(h, CURLOPT_POSTFIELDS, data.c_str());
        if (!user.empty()) {
            api.setopt(h, CURLOPT_USERNAME, user.c_str());
            api.setopt(h, CURLOPT_PASSWORD, password.c_str());
        }
        if (forceReload_.isTrue()) {
            easy.headers = api.slistAppend(easy.headers, "Cache-Control: no-cache");
            easy.headers = api.slistAppend(easy.headers, "Pragma: no-cache");
            api.setopt(h, CURLOPT_HTTPHEADER, easy.headers);
        }
        api.setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
        api.setopt(h, CURLOPT_WRITEDATA, &transfer);
        api.setopt(h, CURLOPT_DEBUGFUNCTION, watchHandshake);
        api.setopt(h, CURLOPT_DEBUGDATA, &transfer);
        api.setopt(h, CURLOPT_VERBOSE, 1L);

        CURLcode code = api.perform(h);
        if (code != CURLE_OK) return failure(api, code, errorText, transfer);
        long status = 0;
        api.getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            char* destination = nullptr;
            api.getinfo(h, CURLINFO_REDIRECT_URL, &destination);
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

    InvokeStatus failure(const Curl& api, CURLcode code, const char* errorText,
                         const Transfer& transfer) {
        std::string text = api.strerror(code);
        if (*errorText) text += ": " + std::string(errorText);
        // Part of a body is not the answer: told apart from a service that never answered.
        if (code == CURLE_PARTIAL_FILE || (code == CURLE_RECV_ERROR && !transfer.body.empty()))
            return raise(http_error::kUndetermined,
                         std::string(http_error::kCutOffAnswer) + " after " +
                             std::to_string(transfer.body.size()) + " bytes: " + text);
        switch (code) {
            // The certificate, key, passphrase or authorities given do not load: no server
            // is at fault, and no other attempt will do better.
            case CURLE_SSL_CERTPROBLEM:
                return raiseLocal(
                    "the client certificate or its key cannot be used (a wrong passphrase, or a "
                    "key that is not the certificate's): " +
                    text);
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CRL_BADFILE:
                return raiseLocal("the authorities of TRELLYBRIDGE_CA_FILE cannot be used: " +
                                  text);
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
                    (!transfer.certificateSent && (transfer.certificateRequested ||
                                                   text.find("getpeername") != std::string::npos ||
                                                   text.find("alert") != std::string::npos)))
                    text = "the server asked for a client certificate" +
                           std::string(transfer.certificateSent
                                           ? ""
                                           : " and none was sent (TRELLYBRIDGE_CLIENT_CERT)") +
                           ": " + text;
                return raise(http_error::kUndetermined, text);
            case CURLE_PEER_FAILED_VERIFICATION:
                // No authority this machine trusts signed the server's certificate: a site
                // with its own authority names it.
                if (text.find("certificate problem") != std::string::npos)
                    text =
                        "the server's certificate is not trusted here (name its authority "
                        "in TRELLYBRIDGE_CA_FILE): " +
                        text;
                return raise(http_error::kUndetermined, text);
            default:
                // Connection and TLS failures alike: a rejected certificate surfaces as
                // one code or another depending on where the handshake broke.
                return raise(http_error::kUndetermined, text);
        }
    }

    InvokeStatus raiseLocal(std::string text) {
        localFailure_ = true;
        return raise(http_error::kUndetermined, std::move(text));
    }

    Variant connectionTimeout_ = kDefaultConnectMs;
    bool localFailure_ = false;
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
