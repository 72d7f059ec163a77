create table B (ID integer, G integer, H integer, primary key (ID));
insert into B select (a.ID - 1) * 40 + b.ID, b.G * 10 + a.G, b.H from T a, T b where a.ID <= 13;
create index BG on B (G)