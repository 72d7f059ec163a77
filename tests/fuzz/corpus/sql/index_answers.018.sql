create index FF on F (F desc);
create index FGF on F (G desc, F)