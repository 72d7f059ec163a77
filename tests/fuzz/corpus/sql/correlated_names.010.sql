select a from t1 where exists
  (select * from t where t.id = t1.a and exists (select * from t q where q.id = t.k)) order by a