select c.id from c where exists (select * from a left join b on a.id = b.id and b.x = c.id * 5
  where b.id is null and a.id = 1)