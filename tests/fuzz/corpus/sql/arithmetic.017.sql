SELECT ID, I / 2 + 1 AS a, F * 2 AS b, 10 / F AS c, -F AS d, S || 'x' AS e, 'x' || S AS f, S + 'y' AS g,
       '' || 'z' AS h
FROM A ORDER BY ID