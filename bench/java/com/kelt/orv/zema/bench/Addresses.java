package com.kelt.orv.zema.bench;

/** The addresses of bench_email, row for row: a realistic spread of lengths, some of them outside ASCII. */
final class Addresses {
    private static final String[] FIRST = {"Ann", "Jörg", "Maria", "Li", "Oluwaseun", "Zoë", "Björn", "Chen"};
    private static final String[] LAST = {"Lee", "Müller", "García", "Wei", "Adebayo", "Dupont", "Nakamura"};
    private static final String[] DOMAINS = {"example.com", "mail.example.org", "bücher.example", "corp.example.net"};

    private Addresses() {
    }

    /** The first n addresses, each its own String object, as rows read from a source arrive. */
    static String[] sample(int n) {
        String[] out = new String[n];
        for (int i = 0; i < n; i++) {
            out[i] = FIRST[i % 8] + "." + LAST[i % 7] + (char) ('0' + i % 10) + "@" + DOMAINS[i % 4];
        }
        return out;
    }
}
