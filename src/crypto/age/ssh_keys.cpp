#include "crypto/age/ssh_keys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

#include "crypto/age/encoding.h"
#include "crypto/age/kdf.h"
#include "crypto/age/x25519.h"

namespace vesk::age {
namespace {

constexpr std::string_view kEd25519Label = "age-encryption.org/v1/ssh-ed25519";
constexpr std::string_view kRsaLabel = "age-encryption.org/v1/ssh-rsa";
constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshMagic{"openssh-key-v1\0", 15};

Result InternalError(const char* what) { return Result::Fail(Status::kInternalError, what); }

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct BnFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// ---- the SSH wire format: uint32 lengths, strings and mpints ----

class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> data) : data_(data) {}
  bool U32(uint32_t& v) {
    if (data_.size() - at_ < 4) return false;
    v = uint32_t{data_[at_]} << 24 | uint32_t{data_[at_ + 1]} << 16 | uint32_t{data_[at_ + 2]} << 8 | data_[at_ + 3];
    at_ += 4;
    return true;
  }
  bool Bytes(std::span<const uint8_t>& out) {
    uint32_t n = 0;
    if (!U32(n) || data_.size() - at_ < n) return false;
    out = data_.subspan(at_, n);
    at_ += n;
    return true;
  }
  bool String(std::string_view& out) {
    std::span<const uint8_t> b;
    if (!Bytes(b)) return false;
    out = {reinterpret_cast<const char*>(b.data()), b.size()};
    return true;
  }
  // A non-negative mpint.
  bool Mpint(Bn& out) {
    std::span<const uint8_t> b;
    if (!Bytes(b) || (!b.empty() && (b[0] & 0x80) != 0)) return false;
    out.reset(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
    return out != nullptr;
  }
  bool Done() const { return at_ == data_.size(); }
  std::span<const uint8_t> Rest() const { return data_.subspan(at_); }

 private:
  std::span<const uint8_t> data_;
  std::size_t at_ = 0;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void PutString(std::vector<uint8_t>& out, std::span<const uint8_t> s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
void PutString(std::vector<uint8_t>& out, std::string_view s) {
  PutString(out, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}
void PutMpint(std::vector<uint8_t>& out, const BIGNUM* n) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(BN_num_bytes(n)) + 1, 0);
  BN_bn2bin(n, bytes.data() + 1);
  // A leading zero byte only where the top bit would make it negative.
  const std::size_t skip = bytes.size() > 1 && (bytes[1] & 0x80) == 0 ? 1 : 0;
  PutString(out, std::span(bytes).subspan(skip));
}

std::vector<uint8_t> Ed25519Blob(std::span<const uint8_t> public_key) {
  std::vector<uint8_t> blob;
  PutString(blob, kSshEd25519Type);
  PutString(blob, public_key);
  return blob;
}

std::vector<uint8_t> RsaBlob(const BIGNUM* e, const BIGNUM* n) {
  std::vector<uint8_t> blob;
  PutString(blob, kSshRsaType);
  PutMpint(blob, e);
  PutMpint(blob, n);
  return blob;
}

// ---- Ed25519 to X25519 ----

// The Montgomery u-coordinate of an Ed25519 public key, u = (1 + y) / (1 - y)
// mod 2^255 - 19, after checking that the encoding is a point on the curve
// of large order (not the identity or the point of order 2).
bool EdwardsToMontgomery(std::span<const uint8_t> ed, uint8_t u_out[32]) {
  if (ed.size() != 32) return false;
  BN_CTX* ctx = BN_CTX_new();
  if (ctx == nullptr) return false;
  BN_CTX_start(ctx);
  BIGNUM *p = BN_CTX_get(ctx), *y = BN_CTX_get(ctx), *d = BN_CTX_get(ctx), *t = BN_CTX_get(ctx),
         *y2 = BN_CTX_get(ctx), *num = BN_CTX_get(ctx), *den = BN_CTX_get(ctx), *x2 = BN_CTX_get(ctx),
         *u = BN_CTX_get(ctx), *one = BN_CTX_get(ctx);
  // The top bit is the sign of x: either sign maps to the same u.
  uint8_t le[32];
  std::memcpy(le, ed.data(), 32);
  le[31] &= 0x7f;
  bool ok = u != nullptr && BN_set_word(p, 0) && BN_set_bit(p, 255) && BN_sub_word(p, 19) && BN_one(one) &&
            BN_lebin2bn(le, 32, y) != nullptr && BN_cmp(y, p) < 0;
  // d = -121665 / 121666; x^2 = (y^2 - 1) / (d y^2 + 1) must be a nonzero square.
  ok = ok && BN_set_word(t, 121666) && BN_mod_inverse(t, t, p, ctx) != nullptr && BN_set_word(d, 121665) &&
       BN_mod_mul(d, d, t, p, ctx) && BN_mod_sub(d, p, d, p, ctx) && BN_mod_sqr(y2, y, p, ctx) &&
       BN_mod_sub(num, y2, one, p, ctx) && BN_mod_mul(den, d, y2, p, ctx) && BN_mod_add(den, den, one, p, ctx) &&
       BN_mod_inverse(den, den, p, ctx) != nullptr && BN_mod_mul(x2, num, den, p, ctx);
  ok = ok && !BN_is_zero(x2);
  if (ok) {
    BIGNUM* root = BN_mod_sqrt(t, x2, p, ctx);
    // BN_mod_sqrt may return a value for a non-square: check it.
    ok = root != nullptr && BN_mod_sqr(num, t, p, ctx) && BN_cmp(num, x2) == 0;
  }
  ok = ok && BN_mod_sub(den, one, y, p, ctx) && BN_mod_inverse(den, den, p, ctx) != nullptr &&
       BN_mod_add(num, one, y, p, ctx) && BN_mod_mul(u, num, den, p, ctx) && BN_bn2lebinpad(u, u_out, 32) == 32;
  BN_CTX_end(ctx);
  BN_CTX_free(ctx);
  return ok;
}

// The X25519 secret of an Ed25519 seed: the first half of SHA-512(seed).
bool Ed25519SeedToX25519(const uint8_t seed[32], uint8_t out[32]) {
  uint8_t digest[64];
  unsigned int len = 0;
  const bool ok = EVP_Digest(seed, 32, digest, &len, EVP_sha512(), nullptr) == 1 && len == 64;
  if (ok) std::memcpy(out, digest, 32);
  Wipe(digest, sizeof digest);
  return ok;
}

// The tweak that binds the shared secret to the whole SSH key:
// HKDF-SHA-256 with no key, the public key blob as salt, and the label.
bool Ed25519Tweak(std::span<const uint8_t> blob, uint8_t out[32]) {
  return HkdfSha256({}, blob, kEd25519Label, std::span(out, 32));
}

// X25519(secret, point) tweaked, then the wrap key over salt (share ||
// recipient key), as both directions derive it.
Result Ed25519WrapKey(const uint8_t secret[32], const uint8_t point[32], std::span<const uint8_t> blob,
                      std::span<const uint8_t> share, std::span<const uint8_t> their_u, uint8_t wrap_key[32],
                      Status low_order) {
  SecretBytes shared(32), tweak(32), tweaked(32);
  switch (X25519SharedSecret(secret, point, shared.data())) {
    case Shared::kOk: break;
    case Shared::kLowOrder: return Result::Fail(low_order, "an ssh-ed25519 share or key is a low-order point");
    case Shared::kFailed: return InternalError("X25519 failed");
  }
  if (!Ed25519Tweak(blob, tweak.data())) return InternalError("HKDF failed");
  if (X25519SharedSecret(tweak.data(), shared.data(), tweaked.data()) != Shared::kOk)
    return InternalError("X25519 failed");
  std::vector<uint8_t> salt(share.begin(), share.end());
  salt.insert(salt.end(), their_u.begin(), their_u.end());
  if (!HkdfSha256(tweaked.span(), salt, kEd25519Label, std::span(wrap_key, 32))) return InternalError("HKDF failed");
  return Result::Ok();
}

// ---- RSA ----

Pkey RsaFromParams(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d = nullptr, const BIGNUM* p = nullptr,
                   const BIGNUM* q = nullptr, const BIGNUM* iqmp = nullptr) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  BN_CTX* bn = BN_CTX_new();
  Bn dp(BN_secure_new()), dq(BN_secure_new()), t(BN_new());
  EVP_PKEY* key = nullptr;
  bool ok = bld != nullptr && ctx != nullptr && bn != nullptr && dp && dq && t &&
            OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  if (ok && d != nullptr) {
    // The CRT exponents d mod (p - 1) and d mod (q - 1) from what the file holds.
    ok = BN_copy(t.get(), p) != nullptr && BN_sub_word(t.get(), 1) && BN_mod(dp.get(), d, t.get(), bn) &&
         BN_copy(t.get(), q) != nullptr && BN_sub_word(t.get(), 1) && BN_mod(dq.get(), d, t.get(), bn) &&
         OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d) &&
         OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p) &&
         OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q) &&
         OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) &&
         OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) &&
         OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp);
  }
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  if (params != nullptr && EVP_PKEY_fromdata_init(ctx) == 1) {
    if (EVP_PKEY_fromdata(ctx, &key, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  }
  // The private values are wiped before the array goes.
  for (OSSL_PARAM* param = params; param != nullptr && param->key != nullptr; ++param)
    OPENSSL_cleanse(param->data, param->data_size);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  EVP_PKEY_CTX_free(ctx);
  BN_CTX_free(bn);
  return Pkey(key);
}

enum class Oaep { kOk, kWrongKey, kFailed };

// RSA-OAEP with SHA-256 (and MGF1-SHA-256) and the age label, either way.
Oaep RsaOaep(EVP_PKEY* key, bool encrypt, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Oaep result = Oaep::kFailed;
  unsigned char* label = static_cast<unsigned char*>(OPENSSL_memdup(kRsaLabel.data(), kRsaLabel.size()));
  if (ctx != nullptr && label != nullptr && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
      EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, label, static_cast<int>(kRsaLabel.size())) == 1) {
    label = nullptr;  // the context owns it now
    std::size_t len = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    out.assign(len, 0);
    const int r = encrypt ? EVP_PKEY_encrypt(ctx, out.data(), &len, in.data(), in.size())
                          : EVP_PKEY_decrypt(ctx, out.data(), &len, in.data(), in.size());
    if (r == 1) {
      out.resize(len);
      result = Oaep::kOk;
    } else {
      result = encrypt ? Oaep::kFailed : Oaep::kWrongKey;
    }
  }
  OPENSSL_free(label);
  EVP_PKEY_CTX_free(ctx);
  if (result != Oaep::kOk) {
    Wipe(out.data(), out.size());
    out.clear();
  }
  return result;
}

// ---- the recipients ----

class Ed25519Recipient : public SshRecipient {
 public:
  Ed25519Recipient(std::vector<uint8_t> blob, const uint8_t u[32]) : SshRecipient(std::string(kSshEd25519Type), std::move(blob)) {
    std::memcpy(u_, u, 32);
  }
  Result Wrap(const SecretBytes& file_key, Stanza& out) const override {
    if (!CryptoReady()) return InternalError("OpenSSL's libcrypto lacks an algorithm age needs");
    SecretBytes ephemeral(32);
    if (!RandomBytes(ephemeral.data(), ephemeral.size())) return InternalError("the system has no random bytes");
    uint8_t share[32];
    if (!X25519PublicKey(ephemeral.data(), share)) return InternalError("X25519 failed");
    uint8_t wrap_key[32];
    if (Result r = Ed25519WrapKey(ephemeral.data(), u_, blob_, share, u_, wrap_key, Status::kInvalidArgument); !r.ok())
      return r;
    Stanza stanza;
    stanza.type = type_;
    stanza.args = {tag_, EncodeBase64Raw(share)};
    const bool sealed = SealFileKey(file_key, wrap_key, stanza.body);
    Wipe(wrap_key, sizeof wrap_key);
    if (!sealed) return InternalError("ChaCha20-Poly1305 failed");
    out = std::move(stanza);
    return Result::Ok();
  }
 private:
  uint8_t u_[32];
};

class RsaRecipient : public SshRecipient {
 public:
  RsaRecipient(std::vector<uint8_t> blob, Pkey key) : SshRecipient(std::string(kSshRsaType), std::move(blob)), key_(std::move(key)) {}
  Result Wrap(const SecretBytes& file_key, Stanza& out) const override {
    Stanza stanza;
    stanza.type = type_;
    stanza.args = {tag_};
    if (RsaOaep(key_.get(), true, file_key.span(), stanza.body) != Oaep::kOk) return InternalError("RSA-OAEP failed");
    out = std::move(stanza);
    return Result::Ok();
  }

 private:
  Pkey key_;
};

std::unique_ptr<SshRecipient> Refuse(SshKeyError* error, SshKeyError why) {
  if (error != nullptr) *error = why;
  return nullptr;
}

}  // namespace

// ---- SshRecipient ----

SshRecipient::SshRecipient(std::string type, std::vector<uint8_t> blob) : type_(std::move(type)), blob_(std::move(blob)) {
  uint8_t digest[32];
  unsigned int len = 0;
  if (EVP_Digest(blob_.data(), blob_.size(), digest, &len, EVP_sha256(), nullptr) == 1 && len == 32)
    tag_ = EncodeBase64Raw(std::span(digest, 4));
}

std::string SshRecipient::Encode() const { return type_ + " " + EncodeBase64Padded(blob_); }

std::unique_ptr<SshRecipient> SshRecipient::FromBlob(std::span<const uint8_t> blob, SshKeyError* error) {
  if (error != nullptr) *error = SshKeyError::kNone;
  WireReader in(blob);
  std::string_view type;
  if (!in.String(type)) return Refuse(error, SshKeyError::kMalformed);
  std::unique_ptr<SshRecipient> out;
  if (type == kSshEd25519Type) {
    std::span<const uint8_t> key;
    uint8_t u[32];
    if (!in.Bytes(key) || !in.Done() || !EdwardsToMontgomery(key, u)) return Refuse(error, SshKeyError::kMalformed);
    out = std::make_unique<Ed25519Recipient>(std::vector<uint8_t>(blob.begin(), blob.end()), u);
  } else if (type == kSshRsaType) {
    Bn e, n;
    if (!in.Mpint(e) || !in.Mpint(n) || !in.Done() || BN_is_zero(n.get())) return Refuse(error, SshKeyError::kMalformed);
    if (BN_num_bits(n.get()) < kMinSshRsaBits) return Refuse(error, SshKeyError::kRsaTooSmall);
    Pkey key = RsaFromParams(n.get(), e.get());
    if (!key) return Refuse(error, SshKeyError::kMalformed);
    out = std::make_unique<RsaRecipient>(std::vector<uint8_t>(blob.begin(), blob.end()), std::move(key));
  } else {
    return Refuse(error, SshKeyError::kUnsupportedType);
  }
  if (out->tag_.empty()) return Refuse(error, SshKeyError::kFailed);
  return out;
}

std::unique_ptr<SshRecipient> SshRecipient::Parse(std::string_view line, SshKeyError* error) {
  if (error != nullptr) *error = SshKeyError::kNone;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return Refuse(error, SshKeyError::kMalformed);
  const std::string_view type = line.substr(0, space);
  std::string_view data = line.substr(space + 1);
  data = data.substr(0, data.find(' '));
  std::vector<uint8_t> blob;
  if (!DecodeBase64Padded(data, blob)) return Refuse(error, SshKeyError::kMalformed);
  // The type in front must be the one inside.
  WireReader in(blob);
  std::string_view inner;
  if (!in.String(inner) || inner != type) return Refuse(error, SshKeyError::kMalformed);
  return FromBlob(blob, error);
}

bool LooksLikeSshPublicKey(std::string_view line) {
  return StartsWith(line, "ssh-") || StartsWith(line, "ecdsa-sha2-") || StartsWith(line, "sk-");
}

bool LooksLikeSshPrivateKey(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || !StartsWith(text.substr(first), "-----BEGIN ")) return false;
  const std::string_view line = text.substr(first, text.find('\n', first) - first);
  return line.find("PRIVATE KEY-----") != std::string_view::npos;
}

// ---- SshIdentity ----

// The unlocked key: the X25519 form of an Ed25519 key, or an RSA key.
struct SshIdentity::Secret {
  SecretBytes x25519 = SecretBytes(32);
  uint8_t x25519_public[32] {};
  Pkey rsa;
};

namespace {

// What a private key file holds, read as far as the key's protection lets.
struct PrivateKey {
  std::vector<uint8_t> blob;  // the public key, when known
  bool locked = false;
  SecretBytes seed;  // Ed25519
  Pkey rsa;          // RSA
};

// The openssh-key-v1 container: the public key always, the private key
// when it is not protected.
SshKeyError ReadOpenSsh(std::string_view text, PrivateKey& key) {
  const std::size_t begin = text.find(kOpenSshBegin), end = text.find(kOpenSshEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return SshKeyError::kMalformed;
  std::string body;
  body.reserve(text.size());  // one buffer to wipe: it never moves
  for (const char c : text.substr(begin + kOpenSshBegin.size(), end - begin - kOpenSshBegin.size())) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
  }
  SecretBytes raw(body.size() / 4 * 3 + 3);
  const long n = DecodeBase64PaddedInto(body, raw.data());
  Wipe(body.data(), body.size());
  if (n < static_cast<long>(kOpenSshMagic.size()) || raw.view().substr(0, kOpenSshMagic.size()) != kOpenSshMagic)
    return SshKeyError::kMalformed;
  std::string_view cipher, kdf, kdf_options;
  uint32_t keys = 0;
  std::span<const uint8_t> blob, sealed;
  WireReader after(std::span<const uint8_t>(raw.data() + kOpenSshMagic.size(), static_cast<std::size_t>(n) - kOpenSshMagic.size()));
  if (!after.String(cipher) || !after.String(kdf) || !after.String(kdf_options) || !after.U32(keys) || keys != 1 ||
      !after.Bytes(blob) || !after.Bytes(sealed) || !after.Done())
    return SshKeyError::kMalformed;
  key.blob.assign(blob.begin(), blob.end());
  if (cipher != "none") {
    key.locked = true;
    return SshKeyError::kNone;
  }
  WireReader priv(sealed);
  uint32_t check1 = 0, check2 = 0;
  std::string_view type;
  if (!priv.U32(check1) || !priv.U32(check2) || check1 != check2 || !priv.String(type)) return SshKeyError::kMalformed;
  if (type == kSshEd25519Type) {
    std::span<const uint8_t> pub, sk;
    if (!priv.Bytes(pub) || !priv.Bytes(sk) || pub.size() != 32 || sk.size() != 64 ||
        std::memcmp(sk.data() + 32, pub.data(), 32) != 0 || Ed25519Blob(pub) != key.blob)
      return SshKeyError::kMalformed;
    key.seed = SecretBytes(sk.data(), 32);
    return SshKeyError::kNone;
  }
  if (type == kSshRsaType) {
    Bn nn, e, d, iqmp, p, q;
    if (!priv.Mpint(nn) || !priv.Mpint(e) || !priv.Mpint(d) || !priv.Mpint(iqmp) || !priv.Mpint(p) || !priv.Mpint(q) ||
        RsaBlob(e.get(), nn.get()) != key.blob)
      return SshKeyError::kMalformed;
    key.rsa = RsaFromParams(nn.get(), e.get(), d.get(), p.get(), q.get(), iqmp.get());
    return key.rsa ? SshKeyError::kNone : SshKeyError::kMalformed;
  }
  return SshKeyError::kUnsupportedType;
}

int GivePassphrase(char* buf, int size, int /*rwflag*/, void* u) {
  const auto* passphrase = static_cast<const SecretBytes*>(u);
  if (passphrase == nullptr || passphrase->size() > static_cast<std::size_t>(size)) return -1;
  std::memcpy(buf, passphrase->data(), passphrase->size());
  return static_cast<int>(passphrase->size());
}

// A PEM or PKCS#8 key through libcrypto: RSA or Ed25519.
SshKeyError ReadPem(std::string_view text, const SecretBytes* passphrase, PrivateKey& key) {
  const bool protected_key = text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
                             text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
  if (protected_key && passphrase == nullptr) {
    key.locked = true;
    return SshKeyError::kNone;
  }
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  EVP_PKEY* pkey = bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, GivePassphrase, const_cast<SecretBytes*>(passphrase)) : nullptr;
  BIO_free(bio);
  Pkey owned(pkey);
  if (!owned) return protected_key ? SshKeyError::kWrongPassphrase : SshKeyError::kMalformed;
  if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_ED25519) {
    uint8_t pub[32];
    std::size_t len = 32;
    key.seed = SecretBytes(32);
    std::size_t seed_len = 32;
    if (EVP_PKEY_get_raw_public_key(pkey, pub, &len) != 1 || len != 32 ||
        EVP_PKEY_get_raw_private_key(pkey, key.seed.data(), &seed_len) != 1 || seed_len != 32)
      return SshKeyError::kMalformed;
    key.blob = Ed25519Blob(pub);
    return SshKeyError::kNone;
  }
  if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA) {
    BIGNUM *n = nullptr, *e = nullptr;
    const bool ok = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
    if (ok) key.blob = RsaBlob(e, n);
    BN_free(n);
    BN_free(e);
    if (!ok) return SshKeyError::kMalformed;
    key.rsa = std::move(owned);
    return SshKeyError::kNone;
  }
  return SshKeyError::kUnsupportedType;
}

SshKeyError ReadPrivateKey(std::string_view text, const SecretBytes* passphrase, PrivateKey& key) {
  if (text.find(kOpenSshBegin) != std::string_view::npos) {
    SshKeyError e = ReadOpenSsh(text, key);
    if (e != SshKeyError::kNone || !key.locked || passphrase == nullptr) return e;
    SecretBytes plain;
    if (SshKeyError u = UnlockOpenSshKey(text, *passphrase, plain); u != SshKeyError::kNone) return u;
    PrivateKey opened;
    // libssh gives the key back unprotected in one of the forms read here.
    e = ReadPrivateKey(plain.view(), nullptr, opened);
    if (e != SshKeyError::kNone || opened.locked || opened.blob != key.blob) return SshKeyError::kMalformed;
    key = std::move(opened);
    return SshKeyError::kNone;
  }
  return ReadPem(text, passphrase, key);
}

}  // namespace

SshIdentity::SshIdentity() = default;
SshIdentity::~SshIdentity() = default;

std::unique_ptr<SshIdentity> SshIdentity::Parse(std::string_view text, std::string_view public_line, AskPassphrase ask,
                                                SshKeyError* error) {
  auto fail = [error](SshKeyError why) {
    if (error != nullptr) *error = why;
    return std::unique_ptr<SshIdentity>();
  };
  if (error != nullptr) *error = SshKeyError::kNone;
  if (!CryptoReady()) return fail(SshKeyError::kFailed);
  PrivateKey key;
  if (SshKeyError e = ReadPrivateKey(text, nullptr, key); e != SshKeyError::kNone) return fail(e);
  std::unique_ptr<SshIdentity> id(new SshIdentity());
  SshKeyError why = SshKeyError::kNone;
  if (key.blob.empty()) {
    // A protected PEM key: its public half comes from its .pub file.
    const std::string_view line = public_line.substr(0, public_line.find('\n'));
    if (line.empty()) return fail(SshKeyError::kNeedsPublicKey);
    id->recipient_ = SshRecipient::Parse(line, &why);
  } else {
    id->recipient_ = SshRecipient::FromBlob(key.blob, &why);
  }
  // An RSA key below 2048 bits may still open what was sealed to it.
  if (why == SshKeyError::kRsaTooSmall) return fail(why);
  if (!id->recipient_) return fail(why == SshKeyError::kNone ? SshKeyError::kMalformed : why);
  if (key.locked) {
    id->locked_text_ = SecretBytes::FromString(text);
    id->ask_ = std::move(ask);
    return id;
  }
  auto secret = std::make_unique<Secret>();
  if (!key.seed.empty()) {
    if (!Ed25519SeedToX25519(key.seed.data(), secret->x25519.data()) ||
        !X25519PublicKey(secret->x25519.data(), secret->x25519_public))
      return fail(SshKeyError::kFailed);
  } else {
    secret->rsa = std::move(key.rsa);
  }
  id->secret_ = std::move(secret);
  return id;
}

std::unique_ptr<SshRecipient> SshIdentity::ToRecipient() const {
  return SshRecipient::Parse(recipient_->Encode());
}

bool SshIdentity::Locked() const { return secret_ == nullptr; }

bool SshIdentity::Matches(const std::vector<Stanza>& stanzas) const {
  for (const Stanza& s : stanzas) {
    if (s.type == recipient_->type() && !s.args.empty() && s.args[0] == recipient_->tag()) return true;
  }
  return false;
}

bool SshIdentity::Unlock() const {
  if (secret_) return true;
  if (asked_) return false;
  asked_ = true;
  std::optional<SecretBytes> passphrase = ask_ ? ask_() : std::nullopt;
  if (!passphrase) {
    unlock_error_ = SshKeyError::kWrongPassphrase;
    return false;
  }
  PrivateKey key;
  SshKeyError e = ReadPrivateKey(locked_text_.view(), &*passphrase, key);
  if (e == SshKeyError::kNone && (key.locked || (key.seed.empty() && !key.rsa))) e = SshKeyError::kWrongPassphrase;
  if (e == SshKeyError::kNone) {
    // The key opened must be the one the tag was taken from.
    const std::unique_ptr<SshRecipient> opened = SshRecipient::FromBlob(key.blob);
    auto secret = std::make_unique<Secret>();
    if (!opened || opened->Encode() != recipient_->Encode()) {
      e = SshKeyError::kMalformed;
    } else if (!key.seed.empty()) {
      if (!Ed25519SeedToX25519(key.seed.data(), secret->x25519.data()) ||
          !X25519PublicKey(secret->x25519.data(), secret->x25519_public))
        e = SshKeyError::kFailed;
    } else {
      secret->rsa = std::move(key.rsa);
    }
    if (e == SshKeyError::kNone) secret_ = std::move(secret);
  }
  unlock_error_ = e;
  return secret_ != nullptr;
}

Unwrapped SshIdentity::Unwrap(const std::vector<Stanza>& stanzas, SecretBytes& file_key) const {
  auto failed = [](Result r) { return Unwrapped{Unwrapped::Kind::kFailed, std::move(r)}; };
  if (!Matches(stanzas)) return {};
  if (!Unlock()) {
    const bool no_way_in = unlock_error_ == SshKeyError::kNoLibrary;
    return failed(Result::Fail(no_way_in ? Status::kInternalError : Status::kKeyLocked,
                               no_way_in ? "neither libssh (libssh.so.4) nor ssh-keygen can open the SSH key"
                                         : "the SSH key's passphrase does not open it"));
  }
  for (const Stanza& s : stanzas) {
    if (s.type != recipient_->type() || s.args.empty() || s.args[0] != recipient_->tag()) continue;
    if (s.type == kSshRsaType) {
      if (s.args.size() != 1) return failed(Result::Fail(Status::kHeaderInvalid, "an ssh-rsa stanza is malformed"));
      std::vector<uint8_t> key;
      const Oaep opened = RsaOaep(secret_->rsa.get(), false, s.body, key);
      if (opened == Oaep::kFailed) return failed(InternalError("RSA-OAEP failed"));
      // Another key with the same tag: not this one's stanza.
      if (opened == Oaep::kWrongKey || key.size() != kFileKeySize) {
        Wipe(key.data(), key.size());
        continue;
      }
      file_key = SecretBytes(key.data(), key.size());
      Wipe(key.data(), key.size());
      return {Unwrapped::Kind::kFileKey, Result::Ok()};
    }
    std::vector<uint8_t> share;
    if (s.args.size() != 2 || !DecodeBase64Raw(s.args[1], share) || share.size() != 32 || s.body.size() != kWrappedKeySize)
      return failed(Result::Fail(Status::kHeaderInvalid, "an ssh-ed25519 stanza is malformed"));
    uint8_t wrap_key[32];
    if (Result r = Ed25519WrapKey(secret_->x25519.data(), share.data(), recipient_->blob(), share,
                                  std::span(secret_->x25519_public, 32), wrap_key, Status::kHeaderInvalid);
        !r.ok())
      return failed(r);
    const OpenedKey opened = OpenFileKey(s.body, wrap_key, file_key);
    Wipe(wrap_key, sizeof wrap_key);
    if (opened == OpenedKey::kOk) return {Unwrapped::Kind::kFileKey, Result::Ok()};
    if (opened == OpenedKey::kFailed) return failed(InternalError("ChaCha20-Poly1305 failed"));
  }
  return {};
}

}  // namespace vesk::age
