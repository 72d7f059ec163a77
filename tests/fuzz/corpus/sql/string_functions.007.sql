SELECT LENGTH('') AS a, LENGTH(NULL) AS b, POS('', 'abc') AS c, POS('c', 'abc') AS d,
       POSITION('bc' IN 'abcbc') AS e, LENGTH(N) AS f, POS(2, N) AS g
FROM ITEMS ORDER BY ID