create index GM on G (M);
create index GKN on G (K nocase);
create index GD on G (D desc);
create index EM on E (M)