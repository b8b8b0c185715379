// The hash library stand-in: SHA-256 and HMAC-SHA-256 on OpenSSL's libcrypto, with the key scheme
// that include/zema/hash.h documents. Services are kept in a locked table keyed by their token, so
// a stale or unknown token is refused and any thread may hash while another opens or closes one.
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zema/boundary.h"
#include "zema/errors.h"
#include "zema/export.h"
#include "zema/hash.h"
#include "zema/msgids.h"

namespace {

constexpr size_t kMaxKeyBytes = 4096;
constexpr uint32_t kNoMaximum = 0xFFFFFFFFu;

// Bytes of a key: wiped before the memory goes back to the heap.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size) {}
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  ~SecretBytes() { Wipe(); }

  unsigned char *data() { return bytes_.data(); }
  const unsigned char *data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // Wipes the bytes held and holds `size` zero bytes instead.
  void Reset(size_t size) {
    Wipe();
    std::vector<unsigned char>(size).swap(bytes_);
  }

 private:
  void Wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  }
  std::vector<unsigned char> bytes_;
};

// Owns an OpenSSL object and frees it with the object's own free function, which also wipes what a
// keyed context holds.
template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T *object) const {
    Free(object);
  }
};
using DigestAlgorithm = std::unique_ptr<EVP_MD, OpenSslFree<EVP_MD_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;
using MacAlgorithm = std::unique_ptr<EVP_MAC, OpenSslFree<EVP_MAC_free>>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, OpenSslFree<EVP_MAC_CTX_free>>;

using DigestBytes = unsigned char[ZEMA_HASH_DIGEST_BYTES];

// One open service. OpenSSL's one-shot calls look the algorithm up again on every call and key HMAC
// afresh, which costs many times the digest of a short value; a service fetches its algorithms and
// keys its context once, at open, and restarts its own contexts for each value. A service is used
// by one thread at a time, so its contexts need no lock.
class Service {
 public:
  // 0, or the id of the step that failed. An empty key: plain SHA-256.
  int Open(const SecretBytes &key) {
    sha256_.reset(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    hmac_.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    plain_.reset(EVP_MD_CTX_new());
    if (!sha256_ || !hmac_ || !plain_) return ZEMA_MSG_HASH_DIGEST_FAILED;
    if (!key.empty()) {
      keyed_ = KeyedContext(key.data(), key.size());
      if (!keyed_) return ZEMA_MSG_HASH_HMAC_FAILED;
    }
    return 0;
  }

  bool keyed() const { return keyed_ != nullptr; }

  // The digest of a value under the service's key: HMAC-SHA-256, or SHA-256 without a key.
  bool Digest(const unsigned char *data, size_t bytes, DigestBytes &digest) {
    if (keyed_) return MacDigest(keyed_.get(), data, bytes, digest);
    unsigned int written = 0;
    return EVP_DigestInit_ex2(plain_.get(), sha256_.get(), nullptr) == 1 &&
           EVP_DigestUpdate(plain_.get(), data, bytes) == 1 &&
           EVP_DigestFinal_ex(plain_.get(), digest, &written) == 1 &&
           written == ZEMA_HASH_DIGEST_BYTES;
  }

  // The HMAC-SHA-256 digest of one value under a key of its own.
  bool Digest(const unsigned char *key, size_t keyBytes, const unsigned char *data, size_t bytes,
              DigestBytes &digest) {
    const MacContext context = KeyedContext(key, keyBytes);
    return context && MacDigest(context.get(), data, bytes, digest);
  }

 private:
  MacContext KeyedContext(const unsigned char *key, size_t keyBytes) const {
    MacContext context(EVP_MAC_CTX_new(hmac_.get()));
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end()};
    if (!context || EVP_MAC_init(context.get(), key, keyBytes, params) != 1) return nullptr;
    return context;
  }

  // Initialising without a key restarts the context from the keyed state it holds, so the key is
  // not worked in again for each value.
  static bool MacDigest(EVP_MAC_CTX *context, const unsigned char *data, size_t bytes,
                        DigestBytes &digest) {
    size_t written = 0;
    return EVP_MAC_init(context, nullptr, 0, nullptr) == 1 &&
           EVP_MAC_update(context, data, bytes) == 1 &&
           EVP_MAC_final(context, digest, &written, sizeof digest) == 1 &&
           written == ZEMA_HASH_DIGEST_BYTES;
  }

  DigestAlgorithm sha256_;
  MacAlgorithm hmac_;
  DigestContext plain_;
  MacContext keyed_;  // null: plain SHA-256
};

class ServiceTable {
 public:
  // Services still open when the process exits are freed by the table's destructor, which must run
  // before libcrypto's exit clean-up. Exit handlers run in reverse order of registration, so
  // libcrypto starts (and registers its handler) first, with what fetching a digest starts anyway;
  // no options would return at once without starting anything.
  ServiceTable() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

  // Returns the new token, or 0 when no memory is left.
  uint32_t Open(std::shared_ptr<Service> service) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      while (next_ == 0 || services_.count(next_) != 0) ++next_;
      const uint32_t token = next_++;
      services_.emplace(token, std::move(service));
      return token;
    } catch (const std::bad_alloc &) {
      return 0;
    }
  }

  std::shared_ptr<Service> Find(uint32_t token) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = services_.find(token);
    return it == services_.end() ? nullptr : it->second;
  }

  bool Close(uint32_t token) {
    std::lock_guard<std::mutex> lock(mutex_);
    return services_.erase(token) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::shared_ptr<Service>> services_;
  uint32_t next_ = 1;
};

ServiceTable &Services() {
  static ServiceTable table;
  return table;
}

void StoreBigEndian(uint32_t value, unsigned char *out) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

// Reads the exit key from the file that the hash library's setting names.
int ReadExitKey(SecretBytes &key) {
  const char *path = std::getenv(ZEMA_HASH_KEY_FILE_ENV);
  if (path == nullptr || *path == '\0') return ZEMA_MSG_HASH_NO_EXIT_KEY;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ZEMA_MSG_HASH_NO_EXIT_KEY;
  // One byte more than allowed tells an oversized file from one of exactly the maximum.
  SecretBytes buffer(kMaxKeyBytes + 1);
  size_t total = 0;
  int result = 0;
  while (total < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = ZEMA_MSG_HASH_NO_EXIT_KEY;
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  if (result != 0) return result;
  if (total == 0 || total > kMaxKeyBytes) return ZEMA_MSG_HASH_KEY_SIZE;
  key.Reset(total);
  std::memcpy(key.data(), buffer.data(), total);
  return 0;
}

bool IsExitKeyRequest(const MK_INIT_OP_DEF &operand) {
  static constexpr std::string_view kHmac = "HMAC";
  const MKPRM_VAL_WC_SS *holder = operand.value.pWcValue;
  if (holder == nullptr || holder->pwszValue == nullptr || operand.iValueBytes < 0) return false;
  const size_t chars = static_cast<size_t>(operand.iValueBytes) / sizeof(ZEMA_WCHAR);
  if (chars < kHmac.size()) return false;
  for (size_t i = 0; i < kHmac.size(); ++i) {
    if (holder->pwszValue[i] != static_cast<ZEMA_WCHAR>(kHmac[i])) return false;
  }
  return chars == kHmac.size() || holder->pwszValue[kHmac.size()] == 0;
}

// Takes the service's key from the seed operand and names the information message that says so.
int KeyFromSeed(const MK_INIT_OP_DEF *seed, SecretBytes &key, uint32_t &infoMsgId) {
  if (seed == nullptr) {
    infoMsgId = ZEMA_MSG_HASH_NO_KEY;
    return 0;
  }
  if (seed->usOprId != ZEMA_OPR_HASHLIB_SEED) return ZEMA_MSG_HASH_BAD_SEED;
  if (seed->iValueSubtype == PARM_VALUE_INTEGER) {
    key.Reset(4);
    StoreBigEndian(static_cast<uint32_t>(seed->value.iValue), key.data());
    infoMsgId = ZEMA_MSG_HASH_KEY_SEED;
    return 0;
  }
  if (seed->iValueSubtype == PARM_VALUE_WIDE && IsExitKeyRequest(*seed)) {
    const int result = ReadExitKey(key);
    if (result == 0) infoMsgId = ZEMA_MSG_HASH_KEY_EXIT;
    return result;
  }
  return ZEMA_MSG_HASH_BAD_SEED;
}

// The digest of one value under the service's key, or under the call's own seed when it is not 0.
int ServiceDigest(uint32_t token, const void *data, uint64_t dataBytes, uint32_t seed,
                  DigestBytes &digest) {
  static const unsigned char kEmpty[1] = {0};
  if (data == nullptr && dataBytes != 0) return ZEMA_MSG_HASH_NULL_INPUT;
  const std::shared_ptr<Service> service = Services().Find(token);
  if (!service) return ZEMA_MSG_HASH_BAD_TOKEN;
  const unsigned char *bytes = data != nullptr ? static_cast<const unsigned char *>(data) : kEmpty;
  bool done = false;
  bool keyed = true;
  if (seed != 0) {
    unsigned char seedKey[4];
    StoreBigEndian(seed, seedKey);
    done = service->Digest(seedKey, sizeof seedKey, bytes, dataBytes, digest);
    OPENSSL_cleanse(seedKey, sizeof seedKey);
  } else {
    keyed = service->keyed();
    done = service->Digest(bytes, dataBytes, digest);
  }
  if (done) return 0;
  return keyed ? ZEMA_MSG_HASH_HMAC_FAILED : ZEMA_MSG_HASH_DIGEST_FAILED;
}

// The hash library's own messages: those of the ids it returns, worded as the catalogue words them
// but without token values, which the library does not keep.
struct HashMessage {
  int32_t id;
  std::string_view number;
  char severity;
  std::string_view text;
  std::string_view response;
};

constexpr std::string_view kComponent = "ZEMA Hash Library";
constexpr std::string_view kFixCall = "Correct the call of the hash library.";
constexpr std::string_view kNoAction = "No action is required.";
constexpr std::string_view kCheckCrypto = "Check the cryptographic library of the system.";

constexpr HashMessage kMessages[] = {
    {ZEMA_MSG_HASH_NULL_TOKEN, "4251", 'E', "NULL hash service token supplied.", kFixCall},
    {ZEMA_MSG_HASH_BAD_TOKEN, "4252", 'E', "Invalid hash service token supplied.", kFixCall},
    {ZEMA_MSG_HASH_NO_MEMORY, "4253", 'E', "Failed to allocate memory for the hash service block.",
     "Check the memory available for the process."},
    {ZEMA_MSG_HASH_BAD_SEED, "4256", 'E', "Invalid seed operand supplied.",
     "Supply an integer seed or the text HMAC."},
    {ZEMA_MSG_HASH_KEY_SIZE, "4257", 'E', "Supplied key size is not valid.",
     "Store a key of 1 to 4096 bytes in the file that ZEMA_HASH_KEY_FILE names."},
    {ZEMA_MSG_HASH_NO_EXIT_KEY, "4260", 'E', "The hash exit failed to supply a key.",
     "Set ZEMA_HASH_KEY_FILE to a readable file that holds the exit key."},
    {ZEMA_MSG_HASH_NULL_INPUT, "4261", 'E', "NULL hash input value supplied.", kFixCall},
    {ZEMA_MSG_HASH_NULL_OUTPUT, "4263", 'E', "NULL hash digest buffer supplied.", kFixCall},
    {ZEMA_MSG_HASH_BUFFER_SHORT, "4264", 'E', "Hash digest buffer length is too small.", kFixCall},
    {ZEMA_MSG_HASH_DIGEST_FAILED, "4265", 'E', "Failed to compute the hash digest.", kCheckCrypto},
    {ZEMA_MSG_HASH_HMAC_FAILED, "4266", 'E', "Failed to compute the keyed hash digest.", kCheckCrypto},
    {ZEMA_MSG_HASH_UNKNOWN_MESSAGE, "4268", 'E', "Hash message not found.", kFixCall},
    {ZEMA_MSG_HASH_KEY_EXIT, "4269", 'I',
     "The hash algorithm will be invoked with the key supplied by the hash exit.", kNoAction},
    {ZEMA_MSG_HASH_KEY_SEED, "4270", 'I',
     "The hash algorithm will be invoked with the supplied seed as key.", kNoAction},
    {ZEMA_MSG_HASH_NO_KEY, "4271", 'I', "The hash algorithm will be invoked without a key.",
     kNoAction},
};

const HashMessage *FindMessage(int32_t id) {
  for (const HashMessage &message : kMessages) {
    if (message.id == id) return &message;
  }
  return nullptr;
}

// Writes the pieces one after the other into a buffer of `bytes` bytes, cut to what fits before
// the terminator. The texts are ASCII, so one character is one unit in either form.
template <typename Unit>
void WriteText(Unit *buffer, int32_t bytes, std::initializer_list<std::string_view> pieces) {
  if (buffer == nullptr || bytes < static_cast<int32_t>(sizeof(Unit))) return;
  const size_t capacity = static_cast<size_t>(bytes) / sizeof(Unit) - 1;
  size_t used = 0;
  for (std::string_view piece : pieces) {
    for (char c : piece) {
      if (used == capacity) break;
      buffer[used++] = static_cast<Unit>(static_cast<unsigned char>(c));
    }
  }
  buffer[used] = 0;
}

template <typename Unit>
void WriteMessage(const HashMessage &message, Unit *source, int32_t sourceBytes, Unit *text,
                  int32_t textBytes, Unit *body, int32_t bodyBytes) {
  const char severity[1] = {message.severity};
  WriteText(source, sourceBytes, {kComponent});
  WriteText(text, textBytes,
            {"KYVMK", message.number, std::string_view(severity, 1), ": ", message.text});
  WriteText(body, bodyBytes, {message.response});
}

}  // namespace

ZEMA_EXPORT int mod_hash_init(uint32_t *puiSvcToken, const MK_INIT_OP_DEF *pSeed,
                              uint32_t *puiInfoMsgId) {
  if (puiSvcToken == nullptr || puiInfoMsgId == nullptr) return ZEMA_MSG_HASH_NULL_TOKEN;
  return zema::Boundary(static_cast<int>(ZEMA_MSG_HASH_NO_MEMORY), [&] {
    auto service = std::make_shared<Service>();
    uint32_t infoMsgId = 0;
    {
      // The key lives on in the keyed context only; this copy is wiped here.
      SecretBytes key;
      int result = KeyFromSeed(pSeed, key, infoMsgId);
      if (result == 0) result = service->Open(key);
      if (result != 0) return result;
    }
    const uint32_t token = Services().Open(std::move(service));
    if (token == 0) return static_cast<int>(ZEMA_MSG_HASH_NO_MEMORY);
    *puiSvcToken = token;
    *puiInfoMsgId = infoMsgId;
    return 0;
  });
}

ZEMA_EXPORT int mod_hash_digest(uint32_t uiSvcToken, const void *pData, uint64_t ulDataLen,
                                uint8_t *pDigest, uint32_t *puiDigestLen) {
  if (pDigest == nullptr || puiDigestLen == nullptr) return ZEMA_MSG_HASH_NULL_OUTPUT;
  if (*puiDigestLen < ZEMA_HASH_DIGEST_BYTES) {
    *puiDigestLen = ZEMA_HASH_DIGEST_BYTES;
    return ZEMA_MSG_HASH_BUFFER_SHORT;
  }
  DigestBytes digest;
  const int result = ServiceDigest(uiSvcToken, pData, ulDataLen, 0, digest);
  if (result != 0) return result;
  std::memcpy(pDigest, digest, sizeof digest);
  *puiDigestLen = ZEMA_HASH_DIGEST_BYTES;
  return 0;
}

ZEMA_EXPORT int mod_hash_algorithm(uint32_t uiSvcToken, const void *pData, uint64_t ulDataLen,
                                   uint32_t uiSeed, uint32_t uiMaxHashValue,
                                   uint32_t *puiHashValue) {
  if (puiHashValue == nullptr) return ZEMA_MSG_HASH_NULL_OUTPUT;
  DigestBytes digest;
  const int result = ServiceDigest(uiSvcToken, pData, ulDataLen, uiSeed, digest);
  if (result != 0) return result;
  uint32_t value = (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) |
                   (uint32_t{digest[2]} << 8) | uint32_t{digest[3]};
  if (uiMaxHashValue < kNoMaximum) value %= uiMaxHashValue + 1;
  *puiHashValue = value;
  return 0;
}

ZEMA_EXPORT int mod_hash_term(uint32_t uiSvcToken) {
  return Services().Close(uiSvcToken) ? 0 : ZEMA_MSG_HASH_BAD_TOKEN;
}

ZEMA_EXPORT int mod_get_message(ErrorMessageRequest *pRequest) {
  if (pRequest == nullptr || pRequest->pBuffers == nullptr) return -1;
  const int32_t id = pRequest->pRecord != nullptr ? pRequest->pRecord->iMsgId : pRequest->iMsgId;
  const HashMessage *message = FindMessage(id);
  if (message == nullptr) return ZEMA_MSG_HASH_UNKNOWN_MESSAGE;
  if (pRequest->cOutputForm == TEXT_FORM_MULTIBYTE) {
    const auto &out = *static_cast<const ErrMsgBuffersM *>(pRequest->pBuffers);
    WriteMessage(*message, out.pszSrc, out.iSrcBytes, out.pszText, out.iTextBytes, out.pszBody,
                 out.iBodyBytes);
  } else {
    const auto &out = *static_cast<const ErrMsgBuffersW *>(pRequest->pBuffers);
    WriteMessage(*message, out.pwszSrc, out.iSrcBytes, out.pwszText, out.iTextBytes, out.pwszBody,
                 out.iBodyBytes);
  }
  return 0;
}
