package com.kelt.orv.zema.bench;

import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.util.Locale;
import javax.crypto.Mac;
import javax.crypto.SecretKey;

/**
 * What a Java application would write instead of calling the runtime: the hashed address computed in
 * Java, character for character the one the e-mail provider gives (the harness checks that). The user
 * part and its reverse are hashed, the two hashes and the user part's suffix number make the token,
 * and the domain is kept or, with its first label hashed, replaced by a token of that label.
 */
abstract class PureJavaMasker {
    private final boolean hashLabel;

    PureJavaMasker(boolean hashLabel) {
        this.hashLabel = hashLabel;
    }

    /** The 32-bit hash of a text, as the provider computes it for the definition. */
    abstract int hash(String text);

    /** HMAC-SHA-256 of the text's UTF-8 bytes with javax.crypto; the hash is the digest's first 4 bytes. */
    static PureJavaMasker hmac(byte[] key, boolean hashLabel) throws GeneralSecurityException {
        Mac mac = Mac.getInstance("HmacSHA256");
        mac.init(new RawKey(key));
        return new PureJavaMasker(hashLabel) {
            @Override
            int hash(String text) {
                byte[] d = mac.doFinal(text.getBytes(StandardCharsets.UTF_8));
                return (d[0] & 0xFF) << 24 | (d[1] & 0xFF) << 16 | (d[2] & 0xFF) << 8 | (d[3] & 0xFF);
            }
        };
    }

    /** The key's bytes as javax.crypto's HMAC takes them. */
    private static final class RawKey implements SecretKey {
        private static final long serialVersionUID = 1L;
        private final byte[] bytes;

        RawKey(byte[] bytes) {
            this.bytes = bytes.clone();
        }

        @Override
        public String getAlgorithm() {
            return "HmacSHA256";
        }

        @Override
        public String getFormat() {
            return "RAW";
        }

        @Override
        public byte[] getEncoded() {
            return bytes.clone();
        }
    }

    /** The provider's built-in hash without a seed: h = h * 33 + c over the code points, from 5381. */
    static PureJavaMasker builtIn(boolean hashLabel) {
        return new PureJavaMasker(hashLabel) {
            @Override
            int hash(String text) {
                int h = 5381;
                for (int i = 0; i < text.length(); ) {
                    int c = text.codePointAt(i);
                    h = h * 33 + c;
                    i += Character.charCount(c);
                }
                return h;
            }
        };
    }

    String mask(String address) {
        int at = address.indexOf('@');
        String user = address.substring(0, at);
        String domain = address.substring(at + 1);
        StringBuilder out = new StringBuilder(address.length() + 16);
        appendToken(user, suffix(user), out);
        int tokenLength = out.length();
        out.append('@');
        if (hashLabel) {
            int dot = domain.indexOf('.');
            appendToken(domain.substring(0, dot), tokenLength, out);
            out.append(domain, dot, domain.length());
        } else {
            out.append(domain);
        }
        return out.toString().toLowerCase(Locale.ROOT);
    }

    /** Letters from the text's hash, letters from its reverse's hash, then the suffix number's digits. */
    private void appendToken(String text, int suffix, StringBuilder out) {
        String digits = Integer.toUnsignedString(hash(text));
        if (!digits.equals("0")) {  // a hash of 0 gives no letters
            for (int i = 0; i < digits.length(); i++) {
                out.append((char) ('a' + (digits.charAt(i) - '0') + i + i / 2));
            }
        }
        int reversed = hash(new StringBuilder(text).reverse().toString());
        for (int b = 0; b < 4; b++) {
            out.append((char) ('a' + (reversed >>> (8 * b) & 0xFF) % 25));
        }
        if (suffix <= 99) {
            out.append(suffix);
        } else {  // the lowest three digits
            out.append((char) ('0' + suffix / 100 % 10)).append((char) ('0' + suffix / 10 % 10))
                    .append((char) ('0' + suffix % 10));
        }
    }

    /** The sum of the code points modulo 17, in 16 bits. */
    private static int suffix(String text) {
        short k = 0;
        for (int i = 0; i < text.length(); ) {
            int c = text.codePointAt(i);
            k = (short) (k + c % 17);
            i += Character.charCount(c);
        }
        return k;
    }
}
