create index TK on T (K desc);
create index TKX on T (K, X);
create unique index SV on S (W)