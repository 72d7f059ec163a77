create index GK on G (K);
create index GKM on G (K, M)