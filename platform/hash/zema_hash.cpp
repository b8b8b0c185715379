// The hash library stand-in: SHA-256 and HMAC-SHA-256 on OpenSSL's libcrypto, with the key scheme
// that include/zema/hash.h documents. Services sit in a table whose slots their tokens name, so a
// stale or unknown token is refused, any thread may hash while another opens or closes a service, and
// hashing a value takes neither a lock nor memory.
//
// OpenSSL 3 deprecates its SHA-256 functions in favour of EVP, whose contexts cost an allocation and a
// copy per value; the functions are still there, and they let a digest start from a prepared state.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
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

using DigestBytes = unsigned char[ZEMA_HASH_DIGEST_BYTES];

void StoreBigEndian(uint32_t value, unsigned char *out);

// SHA-256 states, with the key worked in where there is one. HMAC-SHA-256 (RFC 2104) of a value is the
// digest of the outer pad and the digest of the inner pad and the value; each pad fills one block, so
// both states after their pad are prepared once per key and every value starts from copies of them on
// the stack: no allocation and no lock per value, and the key is worked in only once. Digests are the
// same as those of libcrypto's HMAC, bit for bit.
class Sha256State {
 public:
  Sha256State() { SHA256_Init(&ctx_); }
  Sha256State(const Sha256State &other) : ctx_(other.ctx_) {}
  Sha256State &operator=(const Sha256State &) = delete;
  // The copies hold what the key made of the state: wiped when they end.
  ~Sha256State() { OPENSSL_cleanse(&ctx_, sizeof ctx_); }

  bool Update(const void *data, size_t bytes) { return SHA256_Update(&ctx_, data, bytes) == 1; }
  const SHA256_CTX &state() const { return ctx_; }
  bool Final(DigestBytes &digest) { return SHA256_Final(digest, &ctx_) == 1; }

 private:
  SHA256_CTX ctx_;
};

SHA256_CTX InitialState() {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  return ctx;
}

// The digest of `bytes` more bytes after `state`. Values of up to 55 bytes after whole blocks (all
// the masking rules hash) end in one block with their padding: that block is built here and
// compressed once, which is what updating and finishing would do, without their bookkeeping. The
// working copy holds what the state held; `wipe` clears it for states a key made.
bool Finish(const SHA256_CTX &state, const unsigned char *data, size_t bytes, DigestBytes &digest, bool wipe) {
  constexpr size_t kBlockBytes = SHA256_CBLOCK;
  constexpr size_t kLengthBytes = 8;
  SHA256_CTX ctx = state;
  bool done = true;
  if (state.num == 0 && bytes <= kBlockBytes - kLengthBytes - 1) {
    unsigned char block[kBlockBytes] = {};
    if (bytes > 0) std::memcpy(block, data, bytes);
    block[bytes] = 0x80;
    const uint64_t bits = __builtin_bswap64(((uint64_t{state.Nh} << 32) | state.Nl) + uint64_t{bytes} * 8);
    std::memcpy(block + kBlockBytes - kLengthBytes, &bits, sizeof bits);
    SHA256_Transform(&ctx, block);
    for (size_t i = 0; i < 8; ++i) StoreBigEndian(ctx.h[i], digest + 4 * i);
  } else {
    done = SHA256_Update(&ctx, data, bytes) == 1 && SHA256_Final(digest, &ctx) == 1;
  }
  if (wipe) OPENSSL_cleanse(&ctx, sizeof ctx);
  return done;
}

class HmacKey {
 public:
  // False when the states cannot be prepared.
  bool Prepare(const unsigned char *key, size_t bytes) {
    unsigned char block[SHA256_CBLOCK] = {};
    bool done = true;
    if (bytes > sizeof block) {
      // A key longer than a block is replaced by its digest, as HMAC does.
      Sha256State keyDigest;
      DigestBytes digest;
      done = keyDigest.Update(key, bytes) && keyDigest.Final(digest);
      std::memcpy(block, digest, sizeof digest);
      OPENSSL_cleanse(digest, sizeof digest);
    } else if (bytes > 0) {
      std::memcpy(block, key, bytes);
    }
    for (unsigned char &b : block) b ^= 0x36;
    done = done && inner_.Update(block, sizeof block);
    for (unsigned char &b : block) b ^= 0x36 ^ 0x5c;
    done = done && outer_.Update(block, sizeof block);
    OPENSSL_cleanse(block, sizeof block);
    return done;
  }

  bool Digest(const unsigned char *data, size_t bytes, DigestBytes &digest) const {
    DigestBytes innerDigest;
    const bool done = Finish(inner_.state(), data, bytes, innerDigest, true) &&
                      Finish(outer_.state(), innerDigest, sizeof innerDigest, digest, true);
    OPENSSL_cleanse(innerDigest, sizeof innerDigest);
    return done;
  }

 private:
  Sha256State inner_;
  Sha256State outer_;
};

// One open service: plain SHA-256, or HMAC-SHA-256 under the service's key. A service is used by one
// thread at a time and is not changed after it opens, so hashing through it takes no lock.
class Service {
 public:
  // 0, or the id of the step that failed. An empty key: plain SHA-256.
  int Open(const SecretBytes &key) {
    keyed_ = !key.empty();
    if (keyed_ && !key_.Prepare(key.data(), key.size())) return ZEMA_MSG_HASH_HMAC_FAILED;
    return 0;
  }

  bool keyed() const { return keyed_; }

  // The digest of a value under the service's key: HMAC-SHA-256, or SHA-256 without a key.
  bool Digest(const unsigned char *data, size_t bytes, DigestBytes &digest) const {
    if (keyed_) return key_.Digest(data, bytes, digest);
    return Finish(plain_, data, bytes, digest, false);  // without a key the state holds no secret
  }

  // The HMAC-SHA-256 digest of one value under a seed of its own, keyed by its four bytes.
  static bool SeedDigest(uint32_t seed, const unsigned char *data, size_t bytes, DigestBytes &digest) {
    unsigned char seedKey[4];
    StoreBigEndian(seed, seedKey);
    HmacKey key;
    const bool done = key.Prepare(seedKey, sizeof seedKey) && key.Digest(data, bytes, digest);
    OPENSSL_cleanse(seedKey, sizeof seedKey);
    return done;
  }

 private:
  bool keyed_ = false;
  SHA256_CTX plain_ = InitialState();
  HmacKey key_;
};

// The open services, in slots that a token names directly: the low bits index the slot, the high bits
// count the slot's uses, so that a stale or forged token is refused. Opening and closing take the
// table's lock; hashing reads the slot without it (callers use a token from one thread at a time, and
// a slot's service stays in place while its token is live).
class ServiceTable {
 public:
  static constexpr int kSlotBits = 14;
  static constexpr uint32_t kSlots = 1u << kSlotBits;
  static_assert(kSlots == ZEMA_HASH_MAX_SERVICES);
  static constexpr uint32_t kGenerations = 1u << (32 - kSlotBits);

  // The new token, or 0 when every slot is taken.
  uint32_t Open(std::unique_ptr<Service> service) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t n = 0; n < kSlots; ++n) {
      const uint32_t index = (next_ + n) & (kSlots - 1);
      Slot &slot = slots_[index];
      if (slot.token.load(std::memory_order_relaxed) != 0) continue;
      slot.generation = slot.generation + 1 < kGenerations ? slot.generation + 1 : 1;
      const uint32_t token = (slot.generation << kSlotBits) | index;
      slot.service = std::move(service);
      slot.token.store(token, std::memory_order_release);
      next_ = index + 1;
      return token;
    }
    return 0;
  }

  // The service of a live token, or null.
  const Service *Find(uint32_t token) const {
    const Slot &slot = slots_[token & (kSlots - 1)];
    if (token == 0 || slot.token.load(std::memory_order_acquire) != token) return nullptr;
    return slot.service.get();
  }

  bool Close(uint32_t token) {
    std::unique_ptr<Service> closed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot &slot = slots_[token & (kSlots - 1)];
      if (token == 0 || slot.token.load(std::memory_order_relaxed) != token) return false;
      slot.token.store(0, std::memory_order_release);
      closed = std::move(slot.service);
    }
    return true;
  }

 private:
  struct Slot {
    std::atomic<uint32_t> token{0};  // 0: free
    uint32_t generation = 0;
    std::unique_ptr<Service> service;
  };

  std::mutex mutex_;
  uint32_t next_ = 0;
  Slot slots_[kSlots];
};

// Never destroyed: a provider may end its services from an exit-time destructor of its own, which can
// run after this library's statics are gone; a destroyed table would free those services twice. It
// lives in the library's own storage, so unloading the library takes it along.
ServiceTable &Services() {
  alignas(ServiceTable) static unsigned char storage[sizeof(ServiceTable)];
  static ServiceTable *const table = new (storage) ServiceTable;
  return *table;
}

// One store of the four bytes, so that a wider load of them later is served from the store.
void StoreBigEndian(uint32_t value, unsigned char *out) {
  const uint32_t bytes = __builtin_bswap32(value);
  std::memcpy(out, &bytes, sizeof bytes);
}

// Writes a failed exit key's detail, when the caller asked for one: at most what fits, terminated.
template <size_t N, typename... Pieces>
void Describe(char (&out)[N], const Pieces &...pieces) {
  std::string text;
  (text.append(pieces), ...);
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The path as the detail shows it: at most 1024 bytes, control characters as '?'.
std::string ShownPath(const char *path) {
  constexpr size_t kShown = 1024;
  const size_t n = strnlen(path, kShown + 1);
  std::string shown(path, std::min(n, kShown));
  for (char &c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (n > kShown) shown += "...";
  return shown;
}

// Refuses the exit key for what `problem` says of the file, in the detail when there is one.
int NoExitKey(ZEMAHashKeyFileDetail *detail, const char *path, const char *problem, int error = 0) {
  if (detail != nullptr) {
    const char *why = error != 0 ? strerrordesc_np(error) : nullptr;
    Describe(detail->szProblem, "names ", ShownPath(path), ", which ", problem,
             why != nullptr ? std::string(" (") + why + ")" : std::string());
  }
  return ZEMA_MSG_HASH_NO_EXIT_KEY;
}

// Reads the exit key from the file that the hash library's setting names. Only a regular file is
// taken, so that a start never waits without bound on it: the file is opened without blocking (a FIFO
// with no writer would block the open) and refused unless the descriptor's own status says it is a
// regular file (a FIFO whose writer never writes, a terminal or a socket would block the read; a
// device such as /dev/zero never ends). A regular file that grows while it is read is still read to
// one byte past the maximum at most. What failed goes to `detail` when it is not null.
int ReadExitKey(SecretBytes &key, ZEMAHashKeyFileDetail *detail) {
  const char *path = std::getenv(ZEMA_HASH_KEY_FILE_ENV);
  if (path == nullptr || *path == '\0') {
    if (detail != nullptr) Describe(detail->szProblem, path == nullptr ? "is not set" : "is empty");
    return ZEMA_MSG_HASH_NO_EXIT_KEY;
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return NoExitKey(detail, path, "cannot be opened", errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return NoExitKey(detail, path, "is not a regular file");
  }
  // One byte more than allowed tells an oversized file from one of exactly the maximum.
  SecretBytes buffer(kMaxKeyBytes + 1);
  size_t total = 0;
  int error = 0;
  while (total < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  if (error != 0) return NoExitKey(detail, path, "cannot be read", error);
  if (total == 0 || total > kMaxKeyBytes) {
    // An oversized file is read no further than one byte past the maximum: its size is the one it had
    // when it was opened, or what was read of a file that grew meanwhile.
    if (detail != nullptr) {
      Describe(detail->szKeySize, std::to_string(std::max<uint64_t>(static_cast<uint64_t>(status.st_size), total)));
    }
    return ZEMA_MSG_HASH_KEY_SIZE;
  }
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
int KeyFromSeed(const MK_INIT_OP_DEF *seed, SecretBytes &key, uint32_t &infoMsgId, ZEMAHashKeyFileDetail *detail) {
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
    const int result = ReadExitKey(key, detail);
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
  const Service *service = Services().Find(token);
  if (service == nullptr) return ZEMA_MSG_HASH_BAD_TOKEN;
  const unsigned char *bytes = data != nullptr ? static_cast<const unsigned char *>(data) : kEmpty;
  bool done = false;
  bool keyed = true;
  if (seed != 0) {
    done = Service::SeedDigest(seed, bytes, dataBytes, digest);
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
     "Set ZEMA_HASH_KEY_FILE to a readable regular file that holds the exit key."},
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

ZEMA_EXPORT int mod_hash_init_detail(uint32_t *puiSvcToken, const MK_INIT_OP_DEF *pSeed,
                                     uint32_t *puiInfoMsgId, ZEMAHashKeyFileDetail *pDetail) {
  if (pDetail != nullptr) *pDetail = ZEMAHashKeyFileDetail{};
  if (puiSvcToken == nullptr || puiInfoMsgId == nullptr) return ZEMA_MSG_HASH_NULL_TOKEN;
  return zema::Boundary(static_cast<int>(ZEMA_MSG_HASH_NO_MEMORY), [&] {
    auto service = std::make_unique<Service>();
    uint32_t infoMsgId = 0;
    {
      // The key lives on in the prepared states only; this copy is wiped here.
      SecretBytes key;
      int result = KeyFromSeed(pSeed, key, infoMsgId, pDetail);
      if (result == 0) result = service->Open(key);
      if (result != 0) return result;
    }
    const uint32_t token = Services().Open(std::move(service));
    if (token == 0) return static_cast<int>(ZEMA_MSG_HASH_NO_MEMORY);  // every slot is taken
    *puiSvcToken = token;
    *puiInfoMsgId = infoMsgId;
    return 0;
  });
}

ZEMA_EXPORT int mod_hash_init(uint32_t *puiSvcToken, const MK_INIT_OP_DEF *pSeed,
                              uint32_t *puiInfoMsgId) {
  return mod_hash_init_detail(puiSvcToken, pSeed, puiInfoMsgId, nullptr);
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
